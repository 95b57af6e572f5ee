int i, x
for i = 1 to 2
  x = 1 2
  x = (1
  x = 1 +
  x == 1
  if i 5
next
