#!/usr/bin/env bash
# Runs the README's GNU parallel recipes as written, on this machine and
# through ssh, and compares their pictures with direct runs of the program
# (one of them a picture that needs no change).
# The other machine is this one, through an sshd of the test's own on a spare
# port of 127.0.0.1, with a host key and a user key made for the run in a
# temporary folder; only its host names are changed. Installs parallel, rsync
# and openssh-server where they are missing (as root, through apt); exits 77,
# skipped, where it cannot, or where no sshd starts.
# Arguments: the source folder, then the command that starts the program (an
# emulator's words first).
set -euo pipefail
source=$1
shift
program=("$@")
name=Recipes.GnuParallelOnThisMachineAndThroughSsh
skip() { echo "$name skipped: $*"; exit 77; }
fail() { echo "$name: $*" >&2; exit 1; }

need=()
command -v parallel >/dev/null || need+=(parallel)
command -v rsync >/dev/null || need+=(rsync)
[ -x /usr/sbin/sshd ] && command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || need+=(openssh-server)
if [ ${#need[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || skip "${need[*]} missing, and only root installs them"
  bash "$source/scripts/install-packages" "${need[@]}" >/dev/null || skip "cannot install ${need[*]}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-parallel.XXXXXX")
sshdPid=
cleanUp() {
  [ -z "$sshdPid" ] || kill "$sshdPid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanUp EXIT
cd "$work"

# The program as `kestrane` on the PATH, also for the commands run through ssh.
mkdir bin
printf '#!/bin/sh\nexec' >bin/kestrane
printf ' %q' "${program[@]}" >>bin/kestrane
printf ' "$@"\n' >>bin/kestrane
chmod 755 bin/kestrane
export PATH=$work/bin:$PATH

mkdir in direct
for picture in a-c16-100x60 a-rgb-101x40 b-p256-100x60 c-c256-333x41 b-bw-640x80 a-c4packed-100x60; do
  cp "$source/tests/fixtures/$picture.QVF" in/
done
cp "$source/samples/landscape.QVF" in/
for picture in in/*.QVF; do
  kestrane --batch -n -q --write-unchanged "$picture" "direct/${picture#in/}" B >/dev/null 2>&1
done

# The recipes: the README's commands that begin with `parallel`, lines ending
# in \ joined to the next.
mapfile -t recipes < <(sed -n '/^## In scripts/,/^## /p' "$source/README.md" |
  awk '/^parallel / || joining { line = line $0; joining = sub(/\\$/, "", line); if (!joining) { print line; line = "" } }')
[ ${#recipes[@]} -eq 2 ] || fail "the README's \"In scripts\" has ${#recipes[@]} parallel recipes, not 2"
local=${recipes[0]}
remote=${recipes[1]}
[[ $remote == *--sshlogin* && $remote == *--transferfile* && $remote == *--return* && $remote == *--cleanup* ]] ||
  fail "the second recipe sends no pictures through ssh: $remote"

compare() {  # what a recipe wrote in bw/ against the direct runs
  diff -r direct bw >/dev/null || fail "$1 writes other pictures than direct runs: $(diff -rq direct bw | head -3)"
  echo "$1: $(ls bw | wc -l) pictures, the bytes of direct runs"
}
export PARALLEL="--will-cite"
mkdir bw
bash -c "$local" || fail "the recipe on this machine fails: $local"
compare "parallel on this machine"

# The sshd, on the first spare port it can listen on.
mkdir ssh
ssh-keygen -q -t ed25519 -N '' -C kestrane-test-host -f ssh/host_key
ssh-keygen -q -t ed25519 -N '' -C kestrane-test-user -f ssh/user_key
cp ssh/user_key.pub ssh/authorized_keys
user=$(id -un)
[ "$(id -u)" -ne 0 ] || [ -d /run/sshd ] || mkdir -m 0755 /run/sshd
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  cat >ssh/sshd_config <<EOF
ListenAddress 127.0.0.1:$port
HostKey $work/ssh/host_key
PidFile $work/ssh/sshd.pid
AuthorizedKeysFile $work/ssh/authorized_keys
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
EOF
  cat >ssh/config <<EOF
Host kestrane-test-host
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $work/ssh/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
EOF
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 ssh/host_key.pub)" >ssh/known_hosts
  /usr/sbin/sshd -D -e -f ssh/sshd_config 2>ssh/sshd.log &
  sshdPid=$!
  for _ in $(seq 50); do
    ssh -F ssh/config kestrane-test-host true 2>/dev/null && break 2
    kill -0 "$sshdPid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sshdPid" 2>/dev/null || true
  wait "$sshdPid" 2>/dev/null || true
  sshdPid=
done
[ -n "$sshdPid" ] || skip "no sshd starts on 127.0.0.1 here: $(tail -n 1 ssh/sshd.log)"
echo "sshd on 127.0.0.1:$port"

# The remote machine's folders live in its home; that of this test's user.
home=$(ssh -F ssh/config kestrane-test-host 'echo "$HOME"')
before=$(ls -A "$home/.parallel/tmp" 2>/dev/null || true)
export PARALLEL_SSH="ssh -F $work/ssh/config" PARALLEL="--will-cite --env PATH"
rm -r bw
mkdir bw
remote=${remote//host1/kestrane-test-host}
remote=${remote//host2/kestrane-test-host}
bash -c "$remote" || fail "the recipe through ssh fails: $remote"
compare "parallel --sshlogin through 127.0.0.1"
[ "$(ls -A "$home/.parallel/tmp" 2>/dev/null || true)" = "$before" ] || fail "the recipe leaves folders in $home/.parallel/tmp"
