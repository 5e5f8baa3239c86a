#!/usr/bin/env python3
"""The mean absolute error per channel of cells of symbols against the picture they show.

  symbols_error.py SYMBOLS NAME [COLUMNSxROWS]

SYMBOLS: what libchafa or vek printed (SGR colours, 256 or 24-bit, and block symbols, rows
separated by line feeds or each from a cursor position), from its first SGR 0; NAME: the picture's NAME.PIC and NAME.PAL. Each cell is drawn
as 8x8 pixels of its two colours (the block and quadrant symbols exactly, the few box-drawing
symbols chafa's default set adds as approximate lines), and each of those pixels is compared
with the pixel of the 320x200 picture under it (at 80x25 cells, the default, each picture pixel
with the 2x1 over it). Prints the error of red, green and blue and their mean.
"""
import re, sys
def xterm256(i):
    base = [(0,0,0),(205,0,0),(0,205,0),(205,205,0),(0,0,238),(205,0,205),(0,205,205),(229,229,229),
            (127,127,127),(255,0,0),(0,255,0),(255,255,0),(92,92,255),(255,0,255),(0,255,255),(255,255,255)]
    if i < 16: return base[i]
    if i < 232:
        i -= 16; v = [0,95,135,175,215,255]
        return (v[i//36], v[(i//6)%6], v[i%6])
    g = 8 + 10*(i-232); return (g,g,g)
def mask(ch):
    o = ord(ch); m = [[0]*8 for _ in range(8)]
    def rows(a,b):
        for y in range(a,b):
            for x in range(8): m[y][x]=1
    def cols(a,b):
        for y in range(8):
            for x in range(a,b): m[y][x]=1
    def quad(ul,ur,ll,lr):
        for y in range(8):
            for x in range(8):
                m[y][x] = [ [ul,ur],[ll,lr] ][y//4][x//4]
    if ch == ' ': pass
    elif o == 0x2588: rows(0,8)
    elif o == 0x2580: rows(0,4)
    elif 0x2581 <= o <= 0x2587: rows(8-(o-0x2580),8)
    elif 0x2589 <= o <= 0x258F: cols(0,8-(o-0x2588))
    elif o == 0x2590: cols(4,8)
    elif o == 0x2594: rows(0,1)
    elif o == 0x2595: cols(7,8)
    elif 0x2596 <= o <= 0x259F:
        q = {0x2596:(0,0,1,0),0x2597:(0,0,0,1),0x2598:(1,0,0,0),0x2599:(1,0,1,1),0x259A:(1,0,0,1),
             0x259B:(1,1,1,0),0x259C:(1,1,0,1),0x259D:(0,1,0,0),0x259E:(0,1,1,0),0x259F:(0,1,1,1)}[o]
        quad(*q)
    # box drawing: approximations of the glyphs
    elif ch == '┈':
        for x in range(0,8,2): m[4][x]=1
    elif ch == '┊':
        for y in range(0,8,2): m[y][4]=1
    elif ch == '╴':
        for x in range(0,4): m[4][x]=1
    elif ch == '╶':
        for x in range(4,8): m[4][x]=1
    elif ch == '╸':
        for y in (3,4):
            for x in range(0,4): m[y][x]=1
    elif ch == '╺':
        for y in (3,4):
            for x in range(4,8): m[y][x]=1
    elif ch == '╼':
        for x in range(0,4): m[4][x]=1
        for y in (3,4):
            for x in range(4,8): m[y][x]=1
    elif ch == '┗':
        for y in range(0,5):
            for x in (3,4): m[y][x]=1
        for y in (3,4):
            for x in range(3,8): m[y][x]=1
    elif 0x2500 <= o <= 0x257F:  # other box drawing: a cross of heavy lines, roughly
        for y in (3,4):
            for x in range(8): m[y][x]=1
        for y in range(8):
            for x in (3,4): m[y][x]=1
    else:
        raise SystemExit("symdec: no bitmap for U+%04X" % o)
    return m
def decode(data, cols=80, rowsn=25):
    img = [[(0,0,0)]*(cols*8) for _ in range(rowsn*8)]
    fg = (255,255,255); bg = (0,0,0); inv = False
    x = y = 0; started = False
    i = 0; s = data
    while i < len(s):
        c = s[i]
        if c == '\x1b' and i+1 < len(s) and s[i+1] in ']_P^':
            end = min([e for e in (s.find('\x07', i), s.find('\x1b\\', i+1)) if e >= 0] or [len(s)])
            i = end + (1 if s[end:end+1] == '\x07' else 2); continue
        if c == '\x1b':
            mt = re.match(r'\x1b\[([0-9;?]*)([A-Za-z])', s[i:])
            if not mt:
                i += 1; continue
            if mt.group(2) == 'H':
                ps = [int(p) if p else 1 for p in mt.group(1).split(';')] if mt.group(1) else [1]
                y = ps[0] - 1; x = (ps[1] if len(ps) > 1 else 1) - 1; started = True
            elif mt.group(2) == 'm':
                ps = [int(p) if p else 0 for p in mt.group(1).split(';')] if mt.group(1) else [0]
                k = 0
                while k < len(ps):
                    p = ps[k]
                    if p == 0: fg=(255,255,255); bg=(0,0,0); inv=False
                    elif p == 7: inv = True
                    elif p == 27: inv = False
                    elif p in (38,48):
                        if ps[k+1] == 5: col = xterm256(ps[k+2]); k += 2
                        else: col = tuple(ps[k+2:k+5]); k += 4
                        if p == 38: fg = col
                        else: bg = col
                    k += 1
            i += mt.end(); continue
        if c == '\n':
            if started: y += 1; x = 0
            i += 1; continue
        if c == '\r': i += 1; continue
        started = True
        f, b = (bg, fg) if inv else (fg, bg)
        m = mask(c)
        if y < rowsn and x < cols:
            for yy in range(8):
                for xx in range(8):
                    img[y*8+yy][x*8+xx] = f if m[yy][xx] else b
        x += 1; i += 1
    return img
def main():
    out, name = sys.argv[1], sys.argv[2]
    cols, rowsn = (int(v) for v in (sys.argv[3] if len(sys.argv) > 3 else '80x25').split('x'))
    data = open(out,'rb').read().decode('utf-8')
    # from the first SGR 0 (after any screen set-up)
    data = data[data.find('\x1b[0m'):]
    img = decode(data, cols, rowsn)
    pic = open(name+'.PIC','rb').read()[7:]; pal = open(name+'.PAL','rb').read()
    err = [0,0,0]
    width, height = cols*8, rowsn*8
    for yy in range(height):
        for xx in range(width):
            e = pic[(yy*200//height)*320 + xx*320//width]; r = img[yy][xx]
            for k in range(3):
                err[k] += abs(((pal[e*3+k]&63)*255+31)//63 - r[k])
    n = width*height
    print(' '.join('%.2f' % (e/n) for e in err), '%.2f' % (sum(err)/n/3))
main()
