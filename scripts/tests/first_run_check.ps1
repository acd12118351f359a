# The first-run script, checked where there is no Windows: it must parse,
# use only what the PowerShell of a stock Windows 10 (5.1) understands, stay
# ASCII, and its portable parts (the check runner, the report, the scanner
# check and the browser host client) must work against this build's programs.
#
#   pwsh -NoProfile -File first_run_check.ps1 -Script S -Scan SCAN -Serve SERVE -Work DIR
#
# The caller points HOME, XDG_DATA_HOME and TMPDIR into DIR, so a recycle
# lands in a Trash on the same file system.
param(
    [Parameter(Mandatory = $true)][string]$Script,
    [Parameter(Mandatory = $true)][string]$Scan,
    [Parameter(Mandatory = $true)][string]$Serve,
    [Parameter(Mandatory = $true)][string]$Work
)

Set-StrictMode -Version 2
$ErrorActionPreference = 'Stop'
$script:Failures = 0

function Expect([bool]$Condition, [string]$What) {
    if ($Condition) {
        Write-Host "ok   $What"
    } else {
        Write-Host "FAIL $What"
        $script:Failures++
    }
}

# Every construct of a newer PowerShell that 5.1 refuses or reads otherwise,
# as a list of what was found.
function Find-NewerSyntax([System.Management.Automation.Language.Ast]$Ast, $Tokens) {
    $found = @()
    $all = $Ast.FindAll({ $true }, $true)
    foreach ($node in $all) {
        $type = $node.GetType().Name
        if ($type -eq 'TernaryExpressionAst') { $found += 'ternary' }
        if ($type -eq 'PipelineChainAst') { $found += 'pipeline chain' }
        if ($type -eq 'BinaryExpressionAst' -and [string]$node.Operator -eq 'QuestionQuestion') { $found += '??' }
        if ($type -eq 'AssignmentStatementAst' -and [string]$node.Operator -eq 'QuestionQuestionEquals') {
            $found += '??='
        }
        if (($type -eq 'MemberExpressionAst' -or $type -eq 'InvokeMemberExpressionAst' -or
                $type -eq 'IndexExpressionAst') -and $node.NullConditional) {
            $found += '?.'
        }
        if ($type -eq 'VariableExpressionAst' -and $node.VariablePath.UserPath -eq 'PSStyle') { $found += 'PSStyle' }
        if ($type -eq 'CommandAst') {
            $name = $node.GetCommandName()
            $parameters = @($node.CommandElements | Where-Object { $_ -is [System.Management.Automation.Language.CommandParameterAst] } |
                ForEach-Object { $_.ParameterName })
            if ($name -in @('ForEach-Object', '%', 'foreach') -and ($parameters -contains 'Parallel')) { $found += '-Parallel' }
            if ($name -eq 'ConvertFrom-Json' -and ($parameters -contains 'AsHashtable')) { $found += '-AsHashtable' }
            if ($name -eq 'Join-Path') {
                # The parts joined: positional arguments and the values of
                # the path parameters; 5.1 takes two at most.
                $parts = 0
                $elements = @($node.CommandElements)
                for ($i = 1; $i -lt $elements.Count; $i++) {
                    $element = $elements[$i]
                    if ($element -is [System.Management.Automation.Language.CommandParameterAst]) {
                        if ($element.ParameterName -eq 'AdditionalChildPath') { $parts += 2 }
                        if ($element.ParameterName -in @('Path', 'ChildPath', 'AdditionalChildPath')) {
                            $parts++
                            if ($null -eq $element.Argument) { $i++ }
                        }
                    } else {
                        $parts++
                    }
                }
                if ($parts -gt 2) { $found += 'Join-Path with more than two parts' }
            }
        }
    }
    $found
}

function Get-NewerSyntax([string]$Text) {
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseInput($Text, [ref]$tokens, [ref]$errors)
    @(Find-NewerSyntax $ast $tokens)
}

# --- the checker itself: each construct is found, 5.1's own forms are not.
$newer = @(
    @{ text = '$a = $b ? 1 : 2'; kind = 'ternary' },
    @{ text = 'Get-Item x && Get-Item y'; kind = 'pipeline chain' },
    @{ text = 'Get-Item x || exit 1'; kind = 'pipeline chain' },
    @{ text = '$a = $b ?? 3'; kind = '??' },
    @{ text = '$a ??= 3'; kind = '??=' },
    @{ text = '${a}?.Length'; kind = '?.' },
    @{ text = '${a}?.Trim()'; kind = '?.' },
    @{ text = '${a}?[0]'; kind = '?.' },
    @{ text = '1..3 | ForEach-Object -Parallel { $_ }'; kind = '-Parallel' },
    @{ text = '$t | ConvertFrom-Json -AsHashtable'; kind = '-AsHashtable' },
    @{ text = '$PSStyle.Reset'; kind = 'PSStyle' },
    @{ text = 'Join-Path a b c'; kind = 'Join-Path with more than two parts' },
    @{ text = 'Join-Path a b -AdditionalChildPath c'; kind = 'Join-Path with more than two parts' }
)
foreach ($case in $newer) {
    $found = @(Get-NewerSyntax $case.text)
    Expect ($found -contains $case.kind) ("newer syntax found: {0} in '{1}'" -f $case.kind, $case.text)
}
$older = 'if ($a) { 1 } else { 2 }; Join-Path a b; Join-Path -Path a -ChildPath b; $x.Length; $t | ConvertFrom-Json; 1..3 | ForEach-Object { $_ }; Get-Item x; if ($?) { 1 }'
$found = @(Get-NewerSyntax $older)
Expect ($found.Count -eq 0) ("5.1 forms pass the checker (found: {0})" -f ($found -join ', '))

# --- the script: ASCII, parses, nothing newer than 5.1.
$bytes = [System.IO.File]::ReadAllBytes($Script)
$high = @($bytes | Where-Object { $_ -gt 127 }).Count
Expect ($high -eq 0) "the script is ASCII ($high bytes above 127)"
$tokens = $null
$errors = $null
$ast = [System.Management.Automation.Language.Parser]::ParseFile($Script, [ref]$tokens, [ref]$errors)
Expect ($errors.Count -eq 0) ('the script parses: ' + (($errors | ForEach-Object { $_.Message }) -join '; '))
$found = @(Find-NewerSyntax $ast $tokens)
Expect ($found.Count -eq 0) ('the script uses nothing newer than 5.1: ' + ($found -join ', '))

# --- its portable parts, dot-sourced as they would run without Windows.
$programs = Join-Path $Work 'programs'
[void](New-Item -ItemType Directory -Force -Path $programs)
foreach ($program in @($Scan, $Serve)) {
    $link = Join-Path $programs (Split-Path -Leaf $program)
    if (-not (Test-Path -LiteralPath $link)) { [void](New-Item -ItemType SymbolicLink -Path $link -Target $program) }
}
. $Script -ProgramDir $programs -NoWindows -NonInteractive

$runner = @(
    @{ body = { 'first'; 'second' }; status = 'pass'; text = "first`nsecond" },
    @{ body = { 'partial'; throw 'broke' }; status = 'fail'; text = 'failed: broke' },
    @{ body = { New-Skip 'not here' }; status = 'skip'; text = 'not here' },
    @{ body = { $zero = 0; [void](1 / $zero) }; status = 'fail'; text = 'failed: Attempted to divide by zero.' }
)
foreach ($case in $runner) {
    $result = Invoke-Check 'case' $case.body
    Expect ($result.status -eq $case.status -and $result.text -eq $case.text) (
        "runner: '{0}' -> {1} '{2}' (got {3} '{4}')" -f $case.body, $case.status, $case.text, $result.status, $result.text)
}

foreach ($check in @('Test-WindowCheck', 'Test-ElevatedCheck', 'Test-NoBinCheck')) {
    $result = Invoke-Check $check (Get-Command $check).ScriptBlock
    Expect ($result.status -eq 'skip') "$check reports skip without Windows (got $($result.status): $($result.text))"
}

$scanner = Invoke-Check 'scanner' { Test-ScannerCheck }
Expect ($scanner.status -eq 'pass') "the scanner check passes on this build's scanner: $($scanner.text)"
Expect ($scanner.text -match 'longest path ([0-9]+)' -and [int]$Matches[1] -gt 260) 'the scanner check has a path over 260 characters'

$folder = Join-Path $Work 'recycle'
[void](New-Item -ItemType Directory -Force -Path $folder)
$recycled = Invoke-RecycleThroughServe (Get-ProgramPath 'quillmoor-serve') $folder
Expect ($recycled.answer -eq 'ok' -and -not $recycled.still_there) (
    "the host recycles a file: $($recycled.answer), still there: $($recycled.still_there)")
$recycle = Invoke-Check 'recycle' { Test-RecycleCheck $folder }
Expect ($recycle.status -eq 'pass') "the recycle check passes: $($recycle.text)"

# A file the held scan does not hold is refused, and stays.
$outside = Join-Path $Work 'outside.txt'
[System.IO.File]::WriteAllText($outside, 'keep')
$running = Start-Serve (Get-ProgramPath 'quillmoor-serve')
try {
    [void](Invoke-ServeScan $running $folder)
    $answer = Invoke-Bridge $running 'recycle' @{ path = $outside }
    Expect ($answer.ContainsKey('err') -and (Test-Path -LiteralPath $outside)) "a file outside the scan is refused: $($answer.err)"
    $wrong = @{ Process = $running.Process; Origin = $running.Origin; Token = ('x' * $running.Token.Length) }
    $refused = $null
    try { [void](Invoke-Bridge $wrong 'list_drives' @{}) } catch { $refused = $_.Exception.Message }
    Expect ($refused -match '403') "a wrong key is refused: $refused"
} finally {
    Stop-Serve $running
}

# The whole run as a person starts it, its report read back.
$report = Join-Path $Work 'report.txt'
$script:ReportPath = $report
$code = Invoke-FirstRun
Expect ($code -eq 0) "the whole run ends with 0 (got $code)"
$document = Get-Content -Raw -LiteralPath ([System.IO.Path]::ChangeExtension($report, '.json')) | ConvertFrom-Json
$statuses = @($document.checks | ForEach-Object { $_.status }) -join ','
Expect ($statuses -eq 'pass,skip,pass,skip,skip') "the report's checks: $statuses"
Expect ($document.machine.powershell -eq $PSVersionTable.PSVersion.ToString()) 'the report names the PowerShell'
Expect ([string]$document.machine.programs.'quillmoor-scan' -ne 'missing' -and
    [string]$document.machine.programs.quillmoor -eq 'missing') 'the report lists the programs found and missing'
$text = Get-Content -Raw -LiteralPath $report
Expect ($text -match '\[PASS\] scanner' -and $text -match '\[SKIP\] window') 'the text report lists each check'

if ($script:Failures -gt 0) {
    Write-Host "$script:Failures failed"
    exit 1
}
exit 0
