int i, n, s, x
for i = 1 to 10
  if i / 3 * 3 == i then
    n = n + 1
  else
    s = s + i
  endif
  if i > 5 then x = x + i
  endif
next
