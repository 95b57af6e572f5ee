int i, s
for i = 1 to 3
  s = s + i
  Pause 5
  WaitAnimation
next
