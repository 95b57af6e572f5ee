int i, j, s
for i = 1 to 4
  for j = i to 4
    s = s + i * j
  next
next
