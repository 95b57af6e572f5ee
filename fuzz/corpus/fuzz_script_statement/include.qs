int total
include "inc_part1.qs"
total = total * 2
