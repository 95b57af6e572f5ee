Print 1
	Print 2
Print "a""b"""
Print "open
Print 12abc
Print 1.5.2
Print 4294967297
Print 1.
Print 1/3.0
Print Date()
Print Time()
Print Date() + 1
