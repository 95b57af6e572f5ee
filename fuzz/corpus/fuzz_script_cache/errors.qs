int i, x
x = 1
for i = 1 to 33
  x = x * 2
  x = x + 12 / (i - 5)
next
