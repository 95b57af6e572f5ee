string s
s = Text1.caption.deutsch + "/" + Text1.caption.english + "/" + Text1.key.speed
Text1.key.x = 320
Text1.key.y = 240
Bild2.border = Bild1.border
Bild2.label = "L" + s
Bild2.smooth = 1
Text1.smooth = 1
main.count = 3
element("bild2").left = 64
element("nobody").left = 1
