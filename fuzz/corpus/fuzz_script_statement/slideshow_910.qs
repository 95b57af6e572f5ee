int fRun, dwEffect, dwSide
fRun = TRUE
int dwTime[3]
dwEffect = 2
dwTime[0] = 3000
dwTime[1] = 4000
dwTime[2] = 5000
int w, h, dw, dh, dwin, dsys
w = 1280
h = 1024
dw = GetSystemInfo(SCREENWIDTH)
dh = GetSystemInfo(SCREENHEIGHT)
dwin = (w * 256) / h
dsys = (dw * 256) / dh
if dwin < dsys then
  Leiste.height = (dsys * Leiste.height) / dwin
else
  Leiste.width = (dwin * Leiste.width) / dsys
endif
this.settimer dwTime[0]