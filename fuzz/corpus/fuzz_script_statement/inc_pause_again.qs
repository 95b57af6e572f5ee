Pause 10
