total = total + 100
