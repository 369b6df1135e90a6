#!/usr/bin/env bash
# Checks that every source folder includes only from itself and the folders it may link, so the
# libraries stay free of cycles, and that the headers of the operating system are included only
# under platform/ and in util/linux/ and util/win32/, where util's modules bound to a system
# library keep their files for each system, so everything else builds for Windows unchanged.
# Usage: include_rules.sh <src folder>
set -euo pipefail
src=${1:?usage: include_rules.sh <src folder>}
src=${src%/}

# The folders each folder may include from, besides itself ("*": every folder).
declare -A allowed=(
    [util]=""
    [platform]="util"
    [common]="platform util"
    [print]="common platform util"
    [net]="common platform util"
    [update]="common platform util"
    [folders]="common platform util"
    [client]="net common platform util"
    [commands]="print folders common platform util"
    [service]="print net update folders common platform util"
    [panel]="service print net update folders common platform util"
    [tk]="platform util"
    [gui]="tk client commands net update folders common platform util"
    [app]="*"
)

# Headers of POSIX, Linux and Windows; the C and C++ standard headers are everyone's.
system_headers='unistd\.h|fcntl\.h|dirent\.h|signal\.h|poll\.h|pthread\.h|ifaddrs\.h|netdb\.h|spawn\.h|termios\.h|'
system_headers+='sys/[^>]*|arpa/[^>]*|netinet/[^>]*|net/[^>]*|linux/[^>]*|windows\.h|winsock2\.h|ws2tcpip\.h'

status=0
while IFS=: read -r file line text; do
    echo "${file#"$src"/}:$line: системный заголовок вне platform/: $text" >&2
    status=1
done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($system_headers)>" "$src" --include='*.h' --include='*.cpp' \
    | grep -vE "^$src/(platform|util/(linux|win32))/")

# In the window a card or a dialog never includes a tab's header: the window tells the tabs that
# asked what changed, so no card or dialog calls a tab back.
while IFS=: read -r file line text; do
    echo "${file#"$src"/}:$line: карточка или диалог не включает заголовок вкладки: $text" >&2
    status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"gui/[^"]*_tab\.h"' "$src/gui" \
    --include='*card*.h' --include='*card*.cpp' --include='*dialog*.h' --include='*dialog*.cpp' || true)

for dir in "$src"/*/; do
    folder=$(basename "$dir")
    if [[ ! -v allowed[$folder] ]]; then
        echo "$folder/: папки нет в таблице связей" >&2
        status=1
        continue
    fi
    may=" $folder ${allowed[$folder]} "
    [[ $may == *" * "* ]] && continue
    while IFS=: read -r file line text; do
        # The folder the include names, taken without a process of its own per line.
        target=${text#\#include \"}
        target=${target%%/*}
        if [[ $may != *" $target "* ]]; then
            echo "${file#"$src"/}:$line: $folder/ не может включать $target/: $text" >&2
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" --include='*.h' --include='*.cpp' \
        | sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*/\1:\2:#include /')
done
exit $status
