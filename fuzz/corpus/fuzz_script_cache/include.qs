int i, s
for i = 1 to 3
  include "a"
  s = s + inc
next
