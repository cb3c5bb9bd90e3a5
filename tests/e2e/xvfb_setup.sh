# Set-up of the help test under Xvfb (sourced, not run); the road scripts keep their own.

# Three bracketed photographs of a generated scene in DIR ("bracket-1.jpg" .. "bracket-3.jpg",
# 1/1000, 1/250 and 1/60 s at f/8, ISO 100, a second apart), made by MAINROAD.
make_bracketed_set() {
  local mainroad=$1 dir=$2 i=0 t
  "$mainroad" --generate "$dir" --count 3 --size 1536x1024 >/dev/null
  for t in 1/1000 1/250 1/60; do
    i=$((i + 1))
    /usr/bin/perl /usr/bin/exiftool -q -overwrite_original -ExposureTime=$t -FNumber=8 -ISO=100 \
      "-DateTimeOriginal=2024:05:06 07:08:0$i" "$dir/bracket-$i.jpg"
  done
}

# Empty settings, data, cache and runtime folders under DIR for the program, and the real display.
use_private_xdg_folders() {
  local dir=$1 d
  rm -rf "$dir"
  for d in config data cache run; do mkdir -p "$dir/$d"; done
  chmod 700 "$dir/run"
  export XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache XDG_RUNTIME_DIR=$dir/run
  unset QT_QPA_PLATFORM
}
