# Writes the synthetic 16-bit grey depth map the outputs test carves and exports:
# python3 make_depth16.py depth16.png
import zlib, struct, math
W,H=240,160
rows=[]
for y in range(H):
    r=bytearray([0])
    for x in range(W):
        v=0.5+0.3*math.sin(x/17.0)*math.cos(y/11.0)+0.15*math.exp(-((x-150)**2+(y-70)**2)/300.0)+0.0004*((x*7919+y*104729)%97-48)
        v=min(max(v,0.0),1.0)
        r+=struct.pack('>H',int(round(v*65535)))
    rows.append(bytes(r))
raw=b''.join(rows)
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
png=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',W,H,16,0,0,0,0))+chunk(b'IDAT',zlib.compress(raw,9))+chunk(b'IEND',b'')
open(__import__('sys').argv[1],'wb').write(png)
