Bild2.width = 320
Print "linked"
int x
Print "never"
