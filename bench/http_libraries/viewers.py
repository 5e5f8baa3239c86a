# viewers.py PORT N SECONDS PID: N SSE viewers on PORT for SECONDS; prints the latency of each data message (receipt time minus
# the time in it), median and worst, and the server's CPU over the run (from /proc/PID/stat).
import socket, sys, threading, time, os, statistics
port, n, seconds, pid = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
lat = []; lock = threading.Lock()
def viewer():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    buf = b""; end = time.time() + seconds
    s.settimeout(1)
    while time.time() < end:
        try: d = s.recv(65536)
        except socket.timeout: continue
        if not d: break
        buf += d
        while b"data: " in buf:
            i = buf.index(b"data: "); j = buf.find(b" ", i + 6)
            if j < 0: break
            t = float(buf[i+6:j]); now = time.time()
            with lock: lat.append(now - t)
            buf = buf[j:]
def cpu():
    f = open(f"/proc/{pid}/stat").read().split(")")[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")
ts = [threading.Thread(target=viewer) for _ in range(n)]
time.sleep(0.5)
c0 = cpu(); t0 = time.time()
for t in ts: t.start()
for t in ts: t.join()
c1 = cpu(); t1 = time.time()
lat.sort()
print(f"viewers {n}: server CPU {100*(c1-c0)/(t1-t0):.2f}% ; messages {len(lat)}; latency median {1000*statistics.median(lat) if lat else 0:.2f} ms worst {1000*max(lat) if lat else 0:.2f} ms")
