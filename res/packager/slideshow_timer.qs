if fRun == TRUE then
  dwSide = dwSide + 1
  if dwSide < main.count - 1 then
    switch dwEffect
    case 1:
      ShowNextPage
    case 2:
      ShowNextPage ANIM_FADE, ANIM_SPEED_FAST
    case 3:
      ShowNextPage rnd(12), ANIM_SPEED_FAST
    endcase
  else
    switch dwEffect
    case 1:
      ShowPage "Seite 0000"
    case 2:
      ShowPage "Seite 0000", ANIM_FADE, ANIM_SPEED_FAST
    case 3:
      ShowPage "Seite 0000", rnd(15) + 1, ANIM_SPEED_FAST
    endcase
    dwSide = 0
  endif
  this.settimer dwTime[dwSide]
endif
