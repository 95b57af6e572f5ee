int i, s
for i = 1 to 3
  if i > 1 then
    s = s + neu
  endif
  int neu
  neu = i
next
