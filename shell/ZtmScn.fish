# fish completion for ZtmScn: its options with their help texts, --tel= and
# --pos= once -p or -d is given, any file after -l, otherwise directories
# and the names it checks (.ztm, and .ztm with a codec's suffix).
function __ztmscn_after_p_or_d
    set -l w (commandline -opc)
    contains -- -p $w; or contains -- -d $w
end
function __ztmscn_names
    set -l w (commandline -opc)
    if contains -- -l $w
        __fish_complete_path (commandline -ct)
        return
    end
    __fish_complete_directories (commandline -ct)
    for f in (commandline -ct)*.ztm (commandline -ct)*.ztm.gz (commandline -ct)*.ztm.zst (commandline -ct)*.ztm.xz
        test -f $f; and echo $f
    end
end
complete -c ZtmScn -f -a '(__ztmscn_names)'
complete -c ZtmScn -o h -d 'show this info and exit'
complete -c ZtmScn -o '?' -d 'show this info and exit'
complete -c ZtmScn -l help -d 'show this info and exit'
complete -c ZtmScn -l version -d 'show the version and exit'
complete -c ZtmScn -o 0 -d 'names of the list end with a NUL byte, not a line end'
complete -c ZtmScn -o b -d 'bin file input'
complete -c ZtmScn -o c -d 'copy of each faulty file up to its first fault, as -s -e'
complete -c ZtmScn -o d -d 'switch on debug mode'
complete -c ZtmScn -o e -d 'exit code 1 if a file is faulty, 2 if none matched'
complete -c ZtmScn -o i -d 'check standard input; infile only names it'
complete -c ZtmScn -o j -d 'JSON lines on standard output, for programs'
complete -c ZtmScn -o l -d 'infile lists the names to check, - standard input'
complete -c ZtmScn -o m -d 'every name is an input; no outfile'
complete -c ZtmScn -o n -d 'with -c, -x: say what each copy would hold, write nothing'
complete -c ZtmScn -o p -d 'every telegram whole: number, position, payload'
complete -c ZtmScn -o q -d 'quiet: intact files write nothing'
complete -c ZtmScn -o r -d 'also check matching files in subdirectories'
complete -c ZtmScn -o s -d 'verdict line per file and a total'
complete -c ZtmScn -o t -d 'statistics: sizes, lengths and references of each file'
complete -c ZtmScn -o v -d 'switch on verbose mode'
complete -c ZtmScn -o x -d 'copy of each faulty file, every intact telegram kept'
complete -c ZtmScn -l progress -d 'a status line on standard error: always'
complete -c ZtmScn -l no-progress -d 'a status line on standard error: never'
complete -c ZtmScn -l exclude -x -d 'pass by files whose name matches; repeatable'
complete -c ZtmScn -l table -x -a 'tsv csv' -d 'one row a file on standard output, as -t'
complete -c ZtmScn -l state -r -F -d 'a digest per file in FILE (SQLite)'
complete -c ZtmScn -l quick -d 'with --state: files of unchanged size and time are not read'
complete -c ZtmScn -l recheck -x -d 'with --quick: read slice K of N all the same'
complete -c ZtmScn -l report -r -F -d 'after the run, a page of HTML that shows it at a glance'
complete -c ZtmScn -l tel -x -n __ztmscn_after_p_or_d -d 'with -p, -d: telegrams N to M'
complete -c ZtmScn -l pos -x -n __ztmscn_after_p_or_d -d 'with -p, -d: telegrams at hex positions P to below Q'
