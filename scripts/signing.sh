# Signing the programs of a release with Authenticode (osslsigncode), for release.sh and the
# signing test. Off unless a key is named. The settings are environment variables:
#
#   TAVRIMO_SIGN_PKCS12          a PKCS#12 file with the key and its certificate chain
#   TAVRIMO_SIGN_PKCS11_KEY      or a key on a PKCS#11 token, as a pkcs11: URI (no PIN in it),
#   TAVRIMO_SIGN_PKCS11_MODULE     the token's PKCS#11 module,
#   TAVRIMO_SIGN_CERTS             and the PEM file of its certificate chain
#   TAVRIMO_SIGN_PASSWORD_FILE   a file holding the PKCS#12 password or the token's PIN
#   TAVRIMO_SIGN_PASSWORD        or the password itself, for CI secret stores
#   TAVRIMO_TIMESTAMP_URL        an RFC 3161 time-stamp server (none by default)
#
# The password reaches osslsigncode as a file or on its standard input, never as an argument of
# any command (a shell traced with -x prints those), and nothing here prints it. release.sh keeps
# TAVRIMO_SIGN_PASSWORD out of the environment of everything it starts.
# shellcheck shell=bash

# Takes the password out of the environment of whatever this shell starts from now on: the shell
# keeps it for sign_program alone.
signing_hide_password() {
    [ -z "${TAVRIMO_SIGN_PASSWORD+set}" ] || export -n TAVRIMO_SIGN_PASSWORD
}

signing_enabled() {
    [ -n "${TAVRIMO_SIGN_PKCS12:-}" ] || [ -n "${TAVRIMO_SIGN_PKCS11_KEY:-}" ]
}

# The packages signing needs, beyond the build's.
signing_packages() {
    echo "${SIGNING_PACKAGES[@]}"
    [ -z "${TAVRIMO_SIGN_PKCS11_KEY:-}" ] || echo "${TOKEN_PACKAGES[@]}"
}

# sign_program IN OUT DESCRIPTION URL: OUT is IN with a SHA-256 Authenticode signature that
# names the program and its maker's web address.
sign_program() {
    local in=$1 out=$2 description=$3 url=$4
    local key=()
    if [ -n "${TAVRIMO_SIGN_PKCS12:-}" ]; then
        key=(-pkcs12 "$TAVRIMO_SIGN_PKCS12")
    else
        [ -n "${TAVRIMO_SIGN_PKCS11_MODULE:-}" ] && [ -n "${TAVRIMO_SIGN_CERTS:-}" ] || {
            echo "signing: a PKCS#11 key needs TAVRIMO_SIGN_PKCS11_MODULE and TAVRIMO_SIGN_CERTS" >&2
            return 1
        }
        key=(-pkcs11module "$TAVRIMO_SIGN_PKCS11_MODULE" -certs "$TAVRIMO_SIGN_CERTS"
             -key "$TAVRIMO_SIGN_PKCS11_KEY")
    fi
    local timestamp=()
    [ -z "${TAVRIMO_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TAVRIMO_TIMESTAMP_URL")
    local command=(osslsigncode sign "${key[@]}" "${timestamp[@]}" -h sha256
                   -n "$description" -i "$url" -in "$in" -out "$out")

    rm -f "$out"
    local log status=0
    if [ -n "${TAVRIMO_SIGN_PASSWORD_FILE:-}" ]; then
        log=$("${command[@]}" -readpass "$TAVRIMO_SIGN_PASSWORD_FILE" 2>&1) || status=$?
    elif [ -n "${TAVRIMO_SIGN_PASSWORD+set}" ]; then
        # A here-string: the password is in no file and no command's arguments, and a trace
        # shows redirections without their text. osslsigncode drops the newline at its end.
        log=$("${command[@]}" -readpass /dev/stdin 2>&1 <<<"$TAVRIMO_SIGN_PASSWORD") || status=$?
    else
        log=$("${command[@]}" 2>&1) || status=$?
    fi
    if [ $status -ne 0 ]; then
        echo "signing $in failed:" >&2
        echo "$log" >&2
        return 1
    fi
}
