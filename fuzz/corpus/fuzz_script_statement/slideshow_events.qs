int fRun, dwEffect, dwSide
fRun = TRUE
int dwTime[2]
dwEffect = 3
dwTime[0] = 1000
dwTime[1] = 2000
this.settimer dwTime[0]
this.event ON_TIMER
this.event ON_TIMER
this.event ON_KEYUP
