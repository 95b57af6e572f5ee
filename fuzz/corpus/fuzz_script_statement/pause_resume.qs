int p
p = 1
Pause 250
p = 2
this.event 11
p = 3
