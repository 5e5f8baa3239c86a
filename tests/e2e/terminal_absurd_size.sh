#!/usr/bin/env bash
# A terminal whose driver reports an absurd size in pixels (25x80 cells of 65535x65535 pixels):
# the picture is shown at a scale a picture needs, the run ends as usual, and the terminal's
# modes are as they were.
source "$(dirname "$0")/lib.bash"
cd "$WORK" || exit 1
python3 - <<'PY'
import struct
open("GRID.PIC", "wb").write(struct.pack("<BHHH", 0xFD, 0xA000, 0, 64000) + bytes(range(256)) * 250)
open("GRID.PAL", "wb").write(bytes(i % 64 for i in range(768)))
PY

for graphics in kitty sixel; do
  VEK_GRAPHICS=$graphics python3 - "$VEK" >result.txt 2>&1 <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time

# The run starts only once the terminal's modes before it are known: read after it started, they
# could already be its raw ones.
go_read, go_write = os.pipe()
pid, master = pty.fork()
if pid == 0:
    os.close(go_write)
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 65535, 65535))
    os.read(go_read, 1)
    os.environ.update(VEK_DISPLAY="tty", VEK_POLL_RATE="0")
    os.execv(sys.argv[1], [sys.argv[1], "PIC", "GRID"])
os.close(go_read)
before = termios.tcgetattr(master)
os.write(go_write, b"g")
os.close(go_write)
out = b""
keyed = False
end = time.monotonic() + 60
status = None
while time.monotonic() < end:
    ready, _, _ = select.select([master], [], [], 0.1)
    if ready:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        # The queries are answered as a terminal would: the cursor at the top left, a VT340.
        if b"\x1b[6n" in chunk:
            os.write(master, b"\x1b[1;1R")
        if b"\x1b[c" in chunk:
            os.write(master, b"\x1b[?63;4c")
        out += chunk
    # Once the picture (kitty's APC or sixel's DCS) has been sent, a key ends the wait.
    if not keyed and not ready and (b"\x1b_G" in out or b"\x1bP" in out):
        os.write(master, b"x")
        keyed = True
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
if status is None or not os.WIFEXITED(status):
    if status is None or os.waitpid(pid, os.WNOHANG)[0] == 0:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print("the run did not end")
    else:
        print("the run died of signal", os.WTERMSIG(status))
else:
    print("exit", os.WEXITSTATUS(status))
print("bytes", len(out))
after = termios.tcgetattr(master)
print("modes", "kept" if after[:3] + after[3:4] == before[:3] + before[3:4] else "changed")
PY
  grep -qx "exit 0" result.txt || fail "$graphics at 65535x65535 pixels: $(cat result.txt)"
  grep -qx "modes kept" result.txt || fail "$graphics at 65535x65535 pixels left the modes: $(cat result.txt)"
  # The picture at scale 1 is well under a megabyte in either protocol.
  bytes=$(sed -n 's/^bytes //p' result.txt)
  [ "${bytes:-0}" -lt 1000000 ] || fail "$graphics at 65535x65535 pixels sent $bytes bytes"
done
finish
