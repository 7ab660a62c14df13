#!/usr/bin/env python3
"""Writes the development service's attachment files (seed/media/).

The files are small and committed; run this again only to change them:

    tools/devservice/seed/make_media.py [OUT_DIR]

Needs python3 and gst-launch-1.0 with the base and good plug-ins (Vorbis,
Ogg, VP8, WebM, WAV). Every file is made from nothing: tones, a test
pattern, and documents written field by field.
"""
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "media")


def gst(*pipeline):
    subprocess.run(["gst-launch-1.0", "-q", *pipeline], check=True)


def sounds():
    ogg = os.path.join(OUT, "voice-note.ogg")
    # Two seconds of a falling tone at 48 kHz, as a voice note is sent.
    gst("audiotestsrc", "num-buffers=94", "samplesperbuffer=1024", "freq=330", "wave=sine", "!",
        "audio/x-raw,rate=48000,channels=1", "!", "audioconvert", "!", "vorbisenc", "quality=0.1", "!",
        "oggmux", "!", "filesink", f"location={ogg}")
    # Its WAV form, which the service answers for "playback=wav".
    gst("filesrc", f"location={ogg}", "!", "oggdemux", "!", "vorbisdec", "!", "audioconvert", "!",
        "audio/x-raw,format=S16LE", "!", "wavenc", "!", "filesink", f"location={os.path.join(OUT, 'voice-note.wav')}")
    gst("audiotestsrc", "num-buffers=24", "samplesperbuffer=1000", "freq=523", "!",
        "audio/x-raw,rate=24000,channels=1,format=S16LE", "!", "wavenc", "!",
        "filesink", f"location={os.path.join(OUT, 'chime.wav')}")


def video():
    # Two seconds of the test pattern at 25 frames a second, 160 by 90.
    gst("videotestsrc", "num-buffers=50", "pattern=smpte", "!", "video/x-raw,width=160,height=90,framerate=25/1", "!",
        "vp8enc", "deadline=1", "!", "webmmux", "!", "filesink", f"location={os.path.join(OUT, 'clip.webm')}")


def pdf():
    objects = []
    pages = 2
    objects.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    kids = " ".join(f"{3 + 2 * i} 0 R" for i in range(pages))
    objects.append(f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>".encode())
    for i in range(pages):
        content = f"BT /F1 24 Tf 72 720 Td (Kivora preview page {i + 1}) Tj ET".encode()
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {4 + 2 * i} 0 R "
                       f"/Resources << /Font << /F1 {3 + 2 * pages} 0 R >> >> >>".encode())
        objects.append(b"<< /Length " + str(len(content)).encode() + b" >>\nstream\n" + content + b"\nendstream")
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    out = io.BytesIO()
    out.write(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(out.tell())
        out.write(f"{n} 0 obj\n".encode() + body + b"\nendobj\n")
    xref = out.tell()
    out.write(f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode())
    for o in offsets:
        out.write(f"{o:010d} 00000 n \n".encode())
    out.write(f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode())
    with open(os.path.join(OUT, "notes.pdf"), "wb") as f:
        f.write(out.getvalue())


def fixed(zf, name, data):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 9, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    zf.writestr(info, data)


def archive():
    with zipfile.ZipFile(os.path.join(OUT, "photos.zip"), "w") as zf:
        for i in range(150):
            fixed(zf, f"trip/day-{i // 10 + 1:02d}/photo-{i + 1:03d}.txt", f"photo {i + 1}\n")


def workbook():
    strings = ["Item", "Count", "Brushes", "Paper", "Paint \U0001F3A8"]
    shared = "".join(f"<si><t>{s}</t></si>" for s in strings)
    rows = ['<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>']
    for r, (name, count) in enumerate([(2, 12), (3, 40), (4, 7)], start=2):
        rows.append(f'<row r="{r}"><c r="A{r}" t="s"><v>{name}</v></c><c r="B{r}"><v>{count}</v></c></row>')
    rows.append('<row r="5"><c r="A5" t="inlineStr"><is><t>Total</t></is></c><c r="B5"><v>59</v></c></row>')
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    with zipfile.ZipFile(os.path.join(OUT, "supplies.xlsx"), "w") as zf:
        fixed(zf, "[Content_Types].xml",
              '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
              'content-types"><Default Extension="xml" ContentType="application/xml"/></Types>')
        fixed(zf, "xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8"?><workbook {ns}><sheets>'
                                     '<sheet name="Supplies" sheetId="1"/></sheets></workbook>')
        fixed(zf, "xl/sharedStrings.xml", f'<?xml version="1.0" encoding="UTF-8"?><sst {ns}>{shared}</sst>')
        fixed(zf, "xl/worksheets/sheet1.xml",
              f'<?xml version="1.0" encoding="UTF-8"?><worksheet {ns}><sheetData>{"".join(rows)}</sheetData></worksheet>')


def model():
    # A square pyramid: five points, six triangles.
    points = [(-1, 0, -1), (1, 0, -1), (1, 0, 1), (-1, 0, 1), (0, 1.5, 0)]
    indices = [0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 0, 3, 2]
    pos = b"".join(struct.pack("<3f", *p) for p in points)
    idx = b"".join(struct.pack("<H", i) for i in indices)
    idx += b"\0" * (-len(idx) % 4)
    binary = pos + idx
    doc = {
        "asset": {"version": "2.0"},
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(pos)},
                        {"buffer": 0, "byteOffset": len(pos), "byteLength": len(indices) * 2}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": len(points), "type": "VEC3",
                       "min": [-1, 0, -1], "max": [1, 1.5, 1]},
                      {"bufferView": 1, "componentType": 5123, "count": len(indices), "type": "SCALAR"}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0,
    }
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    out = struct.pack("<III", 0x46546C67, 2, total) + struct.pack("<II", len(text), 0x4E4F534A) + text
    out += struct.pack("<II", len(binary), 0x004E4942) + binary
    with open(os.path.join(OUT, "pyramid.glb"), "wb") as f:
        f.write(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    sounds()
    video()
    pdf()
    archive()
    workbook()
    model()


if __name__ == "__main__":
    main()
