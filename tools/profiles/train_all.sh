#!/usr/bin/env bash
# Retrains all twenty profiles from scratch and installs them into resources/.
# Not part of CI. Two single-threaded trainers share the work (ten pedals each);
# on two busy shared cores this beats one two-threaded process.
#   tools/profiles/train_all.sh [training minutes, default 44]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
mkdir -p work
minutes="${1:-44}"
start=$(date +%s)
nice -n 10 /usr/bin/python3 build_data.py
nice -n 10 /usr/bin/python3 train.py --minutes "$minutes" --batch 1 --pedals 0-9 --out work/best > work/train_a.log 2>&1 &
first=$!
nice -n 10 /usr/bin/python3 train.py --minutes "$minutes" --batch 1 --pedals 10-19 --out work/best > work/train_b.log 2>&1 &
second=$!
wait "$first" "$second"
nice -n 10 /usr/bin/python3 install_profiles.py work/best
nice -n 10 /usr/bin/python3 check.py || true
echo "total $(( ($(date +%s) - start) / 60 )) minutes"
