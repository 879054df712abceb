# bash completion for orvane-cli: commands, each command's options, and file
# arguments by kind (images, merged images, description files, directories).

_orvane_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="flash station results watch devices udev-rules doctor onefile stovra pack info"
    local image_options="--bus --eboot --pda --phone --image --efs-clear --boot-update --nand-mask --upgrader"

    # The command is the first word after the program's name.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    # The value of the option just typed.
    case $prev in
        --bus)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --eboot)
            _orvane_cli_files '@(nb0|NB0|bin|BIN)'
            return ;;
        --pda | --phone)
            _orvane_cli_files '@(bin|BIN)'
            return ;;
        --image)
            _orvane_cli_files '@(img|IMG)'
            return ;;
        --ini | --ports)
            _orvane_cli_files '@(ini|INI)'
            return ;;
        --logs)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --upgrader | -o | --output | --results)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --download-link)
            COMPREPLY=($(compgen -W "tty usb auto" -- "$cur"))
            return ;;
        --nand-mask | --timeout | --count | --phones | --vendor | --download | --modem | --port-wait | --drain | --suspect-after | --since | --until | --station | --station-id | --fleet)
            return ;;
    esac

    local options=""
    case $command in
        flash) options="$image_options --timeout --json" ;;
        station) options="$image_options --phones --count --timeout --port-wait --drain --suspect-after --quarantine --json --results --logs --ports --station-id --fleet" ;;
        results)
            options="--since --until --station --fleet --csv"
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi ;;
        watch) options="--bus --count --timeout" ;;
        devices) options="--watch --count --timeout" ;;
        udev-rules) options="--install --vendor --download --modem --download-link" ;;
        doctor) options="" ;;
        onefile)
            options="--ini"
            if [[ $cur != -* ]]; then
                if [[ ${words[cword - 1]} == onefile ]]; then
                    COMPREPLY=($(compgen -W "make open" -- "$cur"))
                    return
                fi
                if [[ ${words[cword - 1]} == open ]]; then
                    _orvane_cli_files '@(img|IMG)'
                    return
                fi
            fi ;;
        stovra) options="--ini" ;;
        pack) options="--upgrader --eboot --pda --phone --boot-update --efs-clear --desktop -o --output" ;;
        info)
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
                return
            fi ;;
    esac
    COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
}

# Files whose names match the extended glob PATTERN, and directories.
_orvane_cli_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$1"
        return
    fi
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur") $(shopt -s extglob; compgen -f -X "!*.$1" -- "$cur"))
}

complete -F _orvane_cli orvane-cli
