#!/usr/bin/env bash
# What ./run.sh and ./test.sh install on a fresh Debian 12, counted with
# apt's simulation (nothing is installed): apt-get -s against a package
# database that holds only a fresh system's packages, those of priority
# "required", the essential ones and apt, with what they depend on, as this
# machine has them. Prints, for each command, apt's count of packages and
# the download and disk size that the Debian archive gives for them.
# Needs apt's lists (apt-get update) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/quandor-count-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/status" <<'PY'
import sys
recs, provides = {}, {}
for rec in open('/var/lib/dpkg/status').read().split('\n\n'):
    f, key = {}, None
    for line in rec.split('\n'):
        if line.startswith(' ') and key:
            f[key] += line
        elif ':' in line:
            key, v = line.split(':', 1)
            f[key] = v.strip()
    if 'Package' in f and 'install ok installed' in f.get('Status', ''):
        recs[f['Package']] = (f, rec.strip())
for n, (f, _) in recs.items():
    for p in f.get('Provides', '').split(','):
        if p.strip():
            provides.setdefault(p.strip().split(' ')[0], n)
todo = [n for n, (f, _) in recs.items() if f.get('Priority') == 'required' or f.get('Essential') == 'yes' or n == 'apt']
keep = set()
while todo:
    n = todo.pop()
    if n in keep:
        continue
    keep.add(n)
    for field in ('Depends', 'Pre-Depends'):
        for alt in recs[n][0].get(field, '').split(','):
            for choice in alt.split('|'):
                name = choice.strip().split(' ')[0].split(':')[0]
                if name in recs or name in provides:
                    todo.append(name if name in recs else provides[name])
                    break
open(sys.argv[1], 'w').write('\n\n'.join(recs[n][1] for n in sorted(keep)) + '\n')
print('a fresh system of %d packages' % len(keep))
PY

for kind in "" test; do
  apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends \
    $(scripts/install-deps.sh "$kind" --list) >"$work/sim" 2>&1
  grep '^Inst ' "$work/sim" | awk '{print $2}' >"$work/names"
  sizes=$(apt-cache show --no-all-versions $(cat "$work/names") 2>/dev/null |
    awk '/^Size:/{s+=$2}/^Installed-Size:/{i+=$2}END{printf "%.0f MB to download, %.0f MB on disk", s/1e6, i*1024/1e6}')
  echo "${kind:-run}: $(grep 'newly installed' "$work/sim" | sed "s/\.$/;/") $sizes"
done
