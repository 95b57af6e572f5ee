int dwKey
dwKey = GetLastKey()
switch dwKey
case KEY_SPACE:
  fRun = 1 - fRun
  this.event ON_TIMER
case KEY_UP:
  fRun = FALSE
  if dwSide > 0 then
    WaitAnimation
    ShowPreviousPage
    dwSide = dwSide - 1
  endif
case KEY_DOWN:
  fRun = FALSE
  if dwSide < main.count - 2 then
    WaitAnimation
    ShowNextPage
    dwSide = dwSide + 1
  endif
endcase
