#!/usr/bin/env python3
"""Writes the RCDATA tables of ferrow.dll as binary files (Windows-1252 texts, little-endian numbers) and
tables.rc, which lists them as resources.

  20095, 20096  the colour control's entry texts ("automatisch" / "keine Farbe" first), ended by an
                empty string
  20270         the 14 transition names
  20271         speeds: name, 16-bit value
  20272         page-forward choices, ended by an empty string
  20273         the transition names, each with its 16-bit effect code (0x7FFF for none, then 0-12)
  20274         motions, each with its 16-bit code (0x7FFF for none, then 1-16)
  1900          the navigation editor's actions: per group a 16-bit group number, then records of
                label, script text (%s for the argument, CR LF between lines) and a 16-bit argument
                kind; 0xFFFF ends the table
  1901          the default contact block: seven zero-ended fields in 80 bytes

usage: gen_tables.py OUTPUT_FOLDER"""
import os
import struct
import sys

COLOUR_NAMES = [
    "andere Farbe ...", "schwarz", "rot", "grün", "blau", "rosa", "gelb", "hellblau", "hellgrau", "weiß",
    "dunkelrot", "dunkelgrün", "dunkelblau", "ocker", "azurblau", "violett", "grau", "-",
] + [f"Benutzerfarbe {n}" for n in range(1, 17)]

TRANSITIONS = [
    "<kein Effekt>", "normal erscheinen", "horizontale Linien", "vertikale Linien", "transparent blenden",
    "Auflösen (Würfel)", "Jalousie nach unten", "Jalousie nach oben", "Jalousie nach rechts",
    "Jalousie nach links", "blenden nach unten", "blenden nach oben", "blenden nach rechts",
    "blenden nach links",
]

SPEEDS = [("sehr langsam", 1), ("langsam", 3), ("normal", 5), ("schnell", 15), ("sehr schnell", 25)]

FORWARDS = ["keine Weiterleitung", "Startseite", "nächste Seite", "vorherige Seite", "letzte Seite",
            "bestimmte Seite mit Titel .."]

MOTIONS = [
    "<keine Bewegung>", "Einfliegen von links", "Einfliegen von rechts", "Einfliegen von oben",
    "Einfliegen von unten", "Diagonal einfliegen von links oben", "Diagonal einfliegen von rechts oben",
    "Diagonal einfliegen von links unten", "Diagonal einfliegen von rechts unten", "Aufzoomen",
    "Aufzoomen horizontal", "Aufzoomen vertikal", "Aufzoomen nach links", "Aufzoomen nach rechts",
    "Aufzoomen nach oben", "Aufzoomen nach unten", "Aufzoomen von der Bildmitte",
]

# Navigation actions: (group, label, script lines, argument kind). Kinds: 0 none, 1 message text, 2 page
# title, 3 sound file, 4 video element, 5 program or document, 6 language, 7 element, 8 e-mail address,
# 9 web address, 10 panorama element, 11 marquee element.
ACTIONS = [
    (1, "nächste Seite", ["ShowNextPage"], 0),
    (1, "vorherige Seite", ["ShowPreviousPage"], 0),
    (1, "erste Seite der Präsentation", ["ShowFirstPage"], 0),
    (1, "letzte Seite der Präsentation", ["ShowLastPage"], 0),
    (1, "zuletzt angezeigte Seite", ["ShowFormerPage"], 0),
    (1, "bestimmte Seite mit Titel ...", ['ShowPage "%s"'], 2),
    (1, "WWW-Seite ...", ['Execute "http://%s"'], 9),
    (2, "Präsentation beenden", ["Exit"], 0),
    (2, "Öffnen einer neuen Präsentation", ["LoadDialog"], 0),
    (2, "Fenster der Präsentation minimieren", ["Minimize"], 0),
    (2, "Fenster der Präsentation maximieren", ["Maximize"], 0),
    (2, "Fenster der Präsentation wieder herstellen", ["Restore"], 0),
    (2, "Sprache ändern auf ...", ['main.language = "%s"', "main.repaint"], 6),
    (3, "eMail versenden ...", ['Execute "mailto:%s"'], 8),
    (3, "Drucken ...", ["PrintDialog"], 0),
    (3, "Suchdialog anzeigen", ["SearchDialog"], 0),
    (3, "Mitteilung anzeigen ...", ['DisplayString "%s"'], 1),
    (3, "Programm/Dokument öffnen ...", ['Execute "%s"'], 5),
    (3, "Element anzeigen ...", ['element("%s").show', "main.repaint"], 7),
    (3, "Element verstecken ...", ['element("%s").hide', "main.repaint"], 7),
    (4, "Klang abspielen ...", ['PlaySound "%s"'], 3),
    (4, "Klang stoppen", ["StopSound"], 0),
    (4, "Video abspielen ...", ['element("%s").start'], 4),
    (4, "Video anhalten ...", ['element("%s").stop'], 4),
    (4, "Video zurücksetzen ...", ['element("%s").reset'], 4),
    (4, "Panorama abspielen ...", ['element("%s").start'], 10),
    (4, "Panorama anhalten ...", ['element("%s").stop'], 10),
    (4, "Laufschrift starten ...", ['element("%s").start'], 11),
    (4, "Laufschrift anhalten ...", ['element("%s").stop'], 11),
]

# Company, post box, town, country, telephone, fax, internet domain.
CONTACT = ["KRN", "Postfach 1020", "20095 Hamburg", "D", "040 123456", "040 123457", "brimwald.de"]
CONTACT_SIZE = 80


def z(text):
    return text.encode("cp1252") + b"\0"


def u16(value):
    return struct.pack("<H", value)


def tables():
    out = {}
    out[20095] = z("automatisch") + b"".join(z(t) for t in COLOUR_NAMES) + b"\0"
    out[20096] = z("keine Farbe") + b"".join(z(t) for t in COLOUR_NAMES) + b"\0"
    out[20270] = b"".join(z(t) for t in TRANSITIONS)
    out[20271] = b"".join(z(name) + u16(value) for name, value in SPEEDS)
    out[20272] = b"".join(z(t) for t in FORWARDS) + b"\0"
    out[20273] = b"".join(z(t) + u16(0x7FFF if i == 0 else i - 1) for i, t in enumerate(TRANSITIONS))
    out[20274] = b"".join(z(t) + u16(0x7FFF if i == 0 else i) for i, t in enumerate(MOTIONS))
    actions = b""
    group = None
    for number, label, lines, kind in ACTIONS:
        if number != group:
            actions += u16(number)
            group = number
        actions += z(label) + z("\r\n".join(lines)) + u16(kind)
    out[1900] = actions + u16(0xFFFF)
    contact = b"".join(z(t) for t in CONTACT)
    if len(contact) > CONTACT_SIZE:
        sys.exit("gen_tables.py: the contact block does not fit 80 bytes")
    out[1901] = contact + bytes(CONTACT_SIZE - len(contact))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = ["// Generated by gen_tables.py: the RCDATA tables of ferrow.dll."]
    for number, data in tables().items():
        with open(os.path.join(folder, f"rcdata{number}.bin"), "wb") as f:
            f.write(data)
        lines.append(f'{number} RCDATA "rcdata{number}.bin"')
    with open(os.path.join(folder, "tables.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
