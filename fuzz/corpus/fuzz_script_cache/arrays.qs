int i, n
int a[4], m[3][2], b[4]
for i = 0 to 4
  b[i] = 3 - i
  a[b[i]] = a[b[i]] + i * 10
  m[i / 2][i & 1] = m[i / 2][i & 1] + b[i] + a[3]
  if a[i] > 15 then
    n = n + 1
  endif
next
