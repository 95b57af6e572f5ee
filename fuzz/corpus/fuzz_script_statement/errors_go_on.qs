int x
x = 1
x = (1 +* 2)
x = 4
Bild1.nosuch = 5
x = 5
