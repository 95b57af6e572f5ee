int x
x = 2.5
Print x
x = 3.5
Print x
x = "12h"
Print x
x = "1-2"
Print x
x = 2147483647 + 1
x = 7 / 0
Print 7.0 / 0
Print -1 * (7.0 / 0)
Print 3 << 31
Print 1 << 31
Print "10" < "9"
Print 10 < 9.5
Print "Seite " + 3
Print "k" - 1
TRUE = 5
