#include "services/UpdateReplaceScript.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvora {

namespace {

// Positional parameters: 1 process id, 2 installed folder, 3 archive, 4 staging folder, 5 backup folder,
// 6 expected version, 7 log file, 8 previous version, 9 signature, 10 verifier, 11 program (relative).
// Every path is used quoted and after "--", so any character a file name may hold is taken literally.
constexpr const char* kScript = R"SCRIPT(
exec >>"$7" 2>&1
pid=$1 installed=$2 archive=$3 staging=$4 backup=$5 version=$6 previous=$8
signature=$9 verifier=${10} program=${11}
printf '%s updater started: expected %s\n' "$(date -u +%FT%TZ)" "$version"

for ((i = 0; i < 150; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
  echo "timed out waiting for app to quit"
  exit 1
fi

# Starts the installed program detached from us; it counts as started unless it ends with an error
# within two seconds.
launch() {
  local path=$installed/$program child j stat
  [ -f "$path" ] && [ -x "$path" ] || return 1
  setsid -- "$path" </dev/null >/dev/null 2>&1 &
  child=$!
  for ((j = 0; j < 10; j++)); do
    stat=$(cat "/proc/$child/stat" 2>/dev/null)
    stat=${stat##*) }
    if [ -z "$stat" ] || [ "${stat%% *}" = Z ]; then
      wait "$child"
      return
    fi
    sleep 0.2
  done
  return 0
}

rollback() {
  if [ -e "$installed" ] || [ -L "$installed" ]; then
    mv -T -- "$installed" "$incoming/failed" || return 1
  fi
  mv -T -- "$backup" "$installed" &&
    "$verifier" --check-app "$installed" "$previous" &&
    launch
}

parent=${installed%/*}
name=${installed##*/}
if ! incoming=$(mktemp -d -- "$parent/.$name.incoming-XXXXXX"); then
  echo "install failed; cannot create a folder beside the app; leaving staged files at $staging"
  exit 1
fi

# The copy that gets installed is unpacked afresh from the archive and passes the same checks as in the app.
if ! "$verifier" --verify-update "$archive" "$signature" "$version" "$incoming"; then
  rm -rf -- "$incoming"
  echo "install failed; the installed app was not changed; leaving staged files at $staging"
  exit 1
fi

if ! mv -T -- "$installed" "$backup"; then
  rm -rf -- "$incoming"
  echo "backup failed; leaving staged files at $staging"
  exit 1
fi

if mv -T -- "$incoming/app" "$installed"; then
  echo "install verified; relaunching $version"
  if launch; then
    rm -rf -- "$incoming" "$backup" "$staging"
    exit 0
  fi
  echo "relaunch failed; restoring previous app"
else
  echo "install failed; restoring previous app"
fi

if rollback; then
  rm -rf -- "$incoming"
  echo "rollback verified; relaunched $previous"
  exit 1
fi
# Names the places as they are now: the rollback may have moved the previous copy back already.
previous_at=$installed new_at=$installed
if [ -e "$backup" ] || [ -L "$backup" ]; then previous_at=$backup; fi
if [ -e "$incoming/failed" ]; then new_at=$incoming/failed; elif [ -e "$incoming/app" ]; then new_at=$incoming/app; fi
echo "CRITICAL: rollback failed; previous version at $previous_at; new version at $new_at; staged files at $staging"
exit 2
)SCRIPT";

} // namespace

const char* UpdateReplaceScript::text() { return kScript; }

std::vector<std::string> UpdateReplaceScript::commandLine(const Parameters& p) {
    return {"/bin/bash",
            "-c",
            kScript,
            "--",
            std::to_string(p.processId),
            p.installedFolder.string(),
            p.archive.string(),
            p.stagingFolder.string(),
            p.backupFolder.string(),
            p.expectedVersion,
            p.logFile.string(),
            p.previousVersion,
            p.signature.string(),
            p.verifier.string(),
            p.program.string()};
}

Result<void, Error> UpdateReplaceScript::startDetached(const std::vector<std::string>& commandLine) {
    std::vector<char*> argv;
    for (const auto& argument : commandLine) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: it lives on when the application and its process group go.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t child = 0;
    int status = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0)
        return fail(Error("POSIX", status,
                          std::string("Could not start the update script: ") + std::strerror(status)));
    return {};
}

} // namespace talvora
