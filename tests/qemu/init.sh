#!/bin/busybox sh
# The machine's init: the reader on tty1 for the test to drive by keys,
# then what the test checks after it, each told on the serial line (the
# kernel's console) as "QM-<word> <value>".
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for vtcon in /sys/class/vtconsole/vtcon*; do
  echo "QM-VTCON $(cat "$vtcon/name") bind=$(cat "$vtcon/bind")"
done
echo "QM-SIZE $(stty -F /dev/tty1 size)"
echo "QM-STTY-BEFORE $(stty -F /dev/tty1 -g)"
echo "QM-READY"
# The reader is the session leader of tty1, as after a login.
TERM=linux setsid sh -c 'exec /bin/quillmoor </dev/tty1 >/dev/tty1 2>&1'
echo "QM-EXIT $?"
echo "QM-STTY-AFTER $(stty -F /dev/tty1 -g)"
echo "QM-STTY-SETTINGS $(stty -F /dev/tty1 -a | tr '\n' ' ')"
# The 16 colours as the console's palette has them now: two full blocks
# each on row 20, 30-37 then bold 30-37.
bar='\033[20;1H'
for bold in 0 1; do
  for colour in 0 1 2 3 4 5 6 7; do
    bar="$bar\\033[$bold;3${colour}m\\342\\226\\210\\342\\226\\210"
  done
done
printf "$bar\\033[0m" >/dev/tty1
echo "QM-BAR"
# The test ends the machine.
while :; do sleep 60; done
