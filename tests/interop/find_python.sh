# Sourced by the interop scripts: sets `python` to an interpreter that has
# dbfread (VX_PYTHON when given; Debian's python3 first, since another
# python3 on the PATH may lack the module), or leaves it empty.
python=${VX_PYTHON:-}
if [ -z "$python" ]; then
  for p in /usr/bin/python3 python3; do
    if "$p" -c 'import dbfread' 2>/dev/null; then python=$p; break; fi
  done
fi
