int i, n, m
for i = 1 to 5 step 2
  n = n + i
next
for i = 3 to 1
  m = m + 1
next
for i = 1 to 3 step -1
  m = m + 10
next
for i = 1 to 2 step 0
next
switch 2
case 1:
  Print "one"
case 2:
  Print "two"
case 2:
  Print "two again"
case 3:
  Print "three"
endcase
if 0 then
  if 1 then
    Print "no"
  else
    Print "no"
  endif
else
  Print "else part"
endif
if 1 then Print "same line"
endif
