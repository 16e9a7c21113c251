/*
 * Writes a bash script with the catalogue's call and parameter names built into it, so that
 * pressing Tab neither runs tolvictl nor asks a board. One pass over the calls fills the list of
 * names and the case branches, which are then set between fixed pieces of script. The script finds
 * the command and the call from the words before the cursor and offers what fits there.
 */
#include "completion.h"

#include "catalogue.h"

namespace tolvi::cli {

std::string bashCompletion() {
    std::string names, cases;
    size_t i;
    json_t *call;
    json_array_foreach(json_object_get(catalogue(), "calls"), i, call) {
        std::string name = member(call, "name");
        names += (i ? " " : "") + name;
        std::string params;
        size_t k;
        json_t *p;
        json_array_foreach(json_object_get(call, "params"), k, p) {
            params += (k ? " " : "") + member(p, "name") + "=";
        }
        // One branch of the script's case, such as: TolviGetFanSpeed) params="fanNr=" ;;
        cases += "        " + name + ") params=\"" + params + "\" ;;\n";
    }
    // Commands and options are spelled out in the script, so a change to those in main.cpp has to
    // be repeated here. An option that takes a value also belongs in the skip=1 list, or its value
    // would be taken for the command. The script steps over "watch" and a number, so after "watch
    // 2" it completes a command again.
    return R"(# bash completion for tolvictl, written from the call catalogue:
#   source <(tolvictl completion bash)
_tolvictl() {
    local line=${COMP_LINE:0:COMP_POINT} words cur i cmd="" call="" skip=0
    read -ra words <<< "$line"
    [[ $line == *[[:space:]] ]] && words+=("")
    cur=${words[${#words[@]}-1]}
    for ((i = 1; i < ${#words[@]} - 1; i++)); do
        local w=${words[i]}
        if ((skip)); then skip=0; continue; fi
        case $w in
        -b|--board|--config|--password-file|--netrc-file|--cacert|--pin|--timeout|-o|--out|-n|--count) skip=1 ;;
        -*) ;;
        *)
            if [[ -z $cmd ]]; then
                [[ $w == watch || $w =~ ^[0-9.]+$ ]] || cmd=$w
            elif [[ $cmd == call && -z $call ]]; then
                call=$w
            fi ;;
        esac
    done
    if ((skip)); then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    local options="--board --config --password-file --netrc-file --cacert --pin --insecure --timeout --json --help"
    local commands="call status sensors watch calls completion"
    local calls=")" +
           names + R"("
    if [[ $cur == -* ]]; then
        [[ $cmd == call ]] && options="--raw --out --help"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    elif [[ $cmd == call || $cmd == calls ]] && [[ -z $call ]]; then
        COMPREPLY=($(compgen -W "$calls" -- "$cur"))
    elif [[ $cmd == call ]]; then
        local params=""
        case $call in
)" + cases +
           R"(        esac
        COMPREPLY=($(compgen -W "$params" -- "$cur"))
        compopt -o nospace 2>/dev/null
    elif [[ $cmd == completion ]]; then
        COMPREPLY=($(compgen -W "bash" -- "$cur"))
    fi
}
complete -F _tolvictl tolvictl
)";
}

}  // namespace tolvi::cli
