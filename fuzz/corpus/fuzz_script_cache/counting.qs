int i, s
s = 0
for i = 1 to 100
  s = (s + i * 2 - (i / 3)) / 2
next
