int w, h, dw, dh, dpic, dsrc
w = 800
h = 600
dw = GetSystemInfo(SCREENWIDTH)
dh = GetSystemInfo(SCREENHEIGHT)
dpic = (w * 256) / h
dsrc = (dw * 256) / dh
if dpic > dsrc then
  this.height = (dsrc * this.height) / dpic
  this.top = (dh - this.height) / 2
else
this.width = (dpic * this.width) / dsrc
this.left = (dw - this.width) / 2
endif