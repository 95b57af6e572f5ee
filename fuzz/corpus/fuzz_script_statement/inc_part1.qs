total = 10
include "inc_part2.qs"
total = total + 1
