# bash completion for parvelio-get
_parvelio_get() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        -n|--connections)
            COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur")); return ;;
        -d|--dir)
            COMPREPLY=($(compgen -d -- "$cur")); return ;;
        -i|--input-file|--cacert|--netrc-file|--load-cookies)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --checksum)
            COMPREPLY=($(compgen -W "sha-256= sha-512= sha-1=" -- "$cur")); compopt -o nospace; return ;;
        -o|--output|-A|--user-agent|-H|--header|--limit-rate|--noproxy|-x|--proxy)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-n --connections -d --dir -o --output -J --content-disposition
            -A --user-agent -H --header --limit-rate --checksum -i --input-file --cacert -k --insecure
            -c --continue -x --proxy --noproxy --netrc-file --no-netrc --load-cookies
            -q --quiet -v --verbose -h --help --version" -- "$cur"))
    fi
}
complete -F _parvelio_get parvelio-get
