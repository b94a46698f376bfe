#!/usr/bin/env bash
# The Mac check's helper and recorder as CMake makes them on a Mac, seen from
# Linux, where they are not built (mac-check/CMakeLists.txt): the project
# configured as scripts/check-on-mac.sh configures it (the release preset,
# the Unix Makefiles generator, ORVANE_MAC_CHECK, an SDK) but for Darwin,
# with a stand-in for Apple clang (this machine's compiler, Apple's own flags
# dropped): far enough for CMake to write each target's compile and link
# commands, which must be what the check needs of them. The Linux build's
# tree (BUILD_DIR) must hold neither.
#
#   tests/apple_branch/mac_check_targets.sh SOURCE_DIR BUILD_DIR CXX
set -u
source_dir=$1 linux_build=$2 cxx=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-apple-targets.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/sdk"
# Apple clang as far as a configure needs it: every compile and link goes to
# this machine's compiler, without the flags that only Apple's knows.
cat >"$work/clang++" <<EOF
#!/bin/sh
for argument in "\$@"; do
  shift
  if [ -n "\${skip:-}" ]; then skip=; continue; fi
  case \$argument in
    -arch | -isysroot) skip=1; continue ;;
    -fno-objc-arc | -mmacosx-version-min=* | -Wl,-headerpad_max_install_names | -Wl,-search_paths_first) continue ;;
  esac
  set -- "\$@" "\$argument"
done
exec "$cxx" "\$@"
EOF
chmod +x "$work/clang++"
if ! (cd "$source_dir" && cmake --preset release -G "Unix Makefiles" -B "$work/build" -DORVANE_MAC_CHECK=ON \
    -DCMAKE_OSX_SYSROOT="$work/sdk" -DCMAKE_SYSTEM_NAME=Darwin -DCMAKE_CXX_COMPILER="$work/clang++" \
    -DCMAKE_OBJCXX_COMPILER="$work/clang++" -DCMAKE_INSTALL_NAME_TOOL="$(command -v true)") \
    >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL the project does not configure for Darwin"
  exit 1
fi

failed=0
# FILE (in the Darwin tree's mac-check/) | what it must hold (grep -E) | why
while IFS='|' read -r file wanted why; do
  [ -n "$file" ] || continue
  if ! grep -q -E -e "$wanted" "$work/build/mac-check/$file" 2>/dev/null; then
    echo "FAIL $why: $file holds no match of $wanted:"
    sed -e 's/^/  | /' "$work/build/mac-check/$file" 2>/dev/null
    failed=1
  fi
done <<'EOF'
CMakeFiles/mac_check_helper.dir/flags.make|^OBJCXX_FLAGS = .*-arch arm64 .*-isysroot [^ ]*/sdk .*-Wall -Wextra|the helper compiled for arm64 and the SDK, with the warnings
CMakeFiles/mac_check_helper.dir/flags.make|check_helper\.mm\.o_OPTIONS = -fno-objc-arc$|the helper under manual retain/release
CMakeFiles/mac_check_helper.dir/link.txt| -arch arm64 .* -o mac_check_helper .*-framework Foundation|the helper linked for arm64 with Foundation, where the check runs it
CMakeFiles/mac_check_recorder.dir/flags.make|^OBJCXX_FLAGS = .*-arch arm64 .*-isysroot [^ ]*/sdk .*-Wall -Wextra|the recorder compiled for arm64 and the SDK, with the warnings
CMakeFiles/mac_check_recorder.dir/flags.make|check_recorder\.mm\.o_OPTIONS = -fno-objc-arc$|the recorder under manual retain/release
CMakeFiles/mac_check_recorder.dir/link.txt| -arch arm64 .* -dynamiclib .* -o mac_check_recorder\.dylib .*-framework Foundation -lobjc|the recorder a dynamic library (dyld inserts no bundle) for arm64 with Foundation and libobjc, where the check inserts it
EOF
# Neither is part of the Linux build: there the self-test plays them.
for target in mac_check_helper mac_check_recorder; do
  if [ -e "$linux_build/mac-check/CMakeFiles/$target.dir" ]; then
    echo "FAIL $target is a target of the Linux build ($linux_build)"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "the helper and the recorder: as the check needs them on a Mac, and absent from the Linux build"
