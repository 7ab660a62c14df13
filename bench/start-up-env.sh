# Sourced by the start-up benchmarks: start_up_env HOME DISPLAY fills the
# array start_up_env with what env(1) is given for one start of the program.
# Nothing of the start may reach beyond this machine: the service addresses
# point at a closed loopback port, and the program never inherits CI from the
# job that runs the bench. A desktop session has its own message bus; without
# one libdbus would start a bus (and the keyring) in the middle of the
# measurement, so the inherited one is dropped for the bench's own.
start_up_env() {
  local home="$1" display="$2"
  start_up_env=(-u CI -u WINSCRIPT_REPO -u KIVORA_QA_PROFILE -u DBUS_SESSION_BUS_ADDRESS
    DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" XDG_RUNTIME_DIR="$home/run"
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
    KIVORA_DEBUG_CHANNEL=1 KIVORA_API_BASE="http://127.0.0.1:9/api/v1"
    KIVORA_GATEWAY_URL="ws://127.0.0.1:9/gateway?v=1" KIVORA_I18N_BASE="http://127.0.0.1:9/i18n/v1"
    KIVORA_SITE_BASE="http://127.0.0.1:9" KIVORA_CONTENT_BASE="http://127.0.0.1:9/content")
}
