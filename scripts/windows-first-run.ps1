# Quillmoor's first run on a Windows machine: each thing worth checking by a
# person (the scanner, the window, the Recycle Bin and its restore, the
# elevated copy, a drive without a bin), with a report to send back.
#
#   powershell -ExecutionPolicy Bypass -File windows-first-run.ps1
#
# Options: -ProgramDir (where the programs are; the script's own folder by
# default), -ReportPath (a .txt; the .json goes next to it), -NonInteractive
# (no questions), -NoWindows (only the checks that need no Windows).
#
# Written for the PowerShell that comes with Windows 10 (5.1) and kept to
# ASCII: 5.1 reads a file without a byte order mark in the ANSI code page.
# Dot-sourced, it only defines its functions (the tests use them one by one).
param(
    [string]$ProgramDir = $PSScriptRoot,
    [string]$ReportPath = '',
    [switch]$NoWindows,
    [switch]$NonInteractive
)

Set-StrictMode -Version 2

$script:WebView2ClientId = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
$script:TokenHeader = 'X-Quillmoor-Token'
$script:WaitSeconds = 60

# ---------------------------------------------------------------- the runner

# A check's body ends with `New-Skip 'why'` to say it could not be made here;
# anything it throws is a failure; otherwise it passed, and what it wrote to
# the pipeline is its text.
function New-Skip([string]$Reason) {
    New-Object PSObject -Property @{ QuillmoorSkip = $true; Reason = $Reason }
}

function Invoke-Check {
    param([string]$Name, [scriptblock]$Body)
    $watch = [System.Diagnostics.Stopwatch]::StartNew()
    $status = 'pass'
    $lines = @()
    try {
        foreach ($item in @(& $Body)) {
            if ($null -ne $item -and $null -ne $item.PSObject.Properties['QuillmoorSkip']) {
                $status = 'skip'
                $lines += $item.Reason
            } else {
                $lines += [string]$item
            }
        }
    } catch {
        $status = 'fail'
        $lines += ('failed: ' + $_.Exception.Message)
    }
    $watch.Stop()
    New-Object PSObject -Property ([ordered]@{
        name    = $Name
        status  = $status
        text    = ($lines -join "`n")
        seconds = [math]::Round($watch.Elapsed.TotalSeconds, 1)
    })
}

# ----------------------------------------------------------- machine facts

function Get-RegistryValue([string]$Key, [string]$Name) {
    try {
        $item = Get-ItemProperty -LiteralPath $Key -Name $Name -ErrorAction Stop
        return [string]$item.$Name
    } catch {
        return $null
    }
}

# The runtime's version as its updater records it: machine-wide (either
# registry view) or for this user alone.
function Get-WebView2Version {
    $keys = @(
        "HKLM:\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\$script:WebView2ClientId",
        "HKLM:\SOFTWARE\Microsoft\EdgeUpdate\Clients\$script:WebView2ClientId",
        "HKCU:\SOFTWARE\Microsoft\EdgeUpdate\Clients\$script:WebView2ClientId")
    foreach ($key in $keys) {
        $version = Get-RegistryValue $key 'pv'
        if ($version -and $version -ne '0.0.0.0') { return $version }
    }
    return 'not installed'
}

# A program of ours in $ProgramDir: the .exe on Windows, the bare name
# elsewhere.
function Get-ProgramPath([string]$Name) {
    foreach ($candidate in @("$Name.exe", $Name)) {
        $path = Join-Path $ProgramDir $candidate
        if (Test-Path -LiteralPath $path -PathType Leaf) { return $path }
    }
    return $null
}

function Get-MachineFacts {
    $os = [System.Environment]::OSVersion.VersionString
    $current = 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
    $build = Get-RegistryValue $current 'CurrentBuild'
    if ($build) {
        $os = '{0} {1} build {2}.{3}' -f (Get-RegistryValue $current 'ProductName'),
            (Get-RegistryValue $current 'DisplayVersion'), $build, (Get-RegistryValue $current 'UBR')
    }
    $programs = [ordered]@{}
    foreach ($name in @('quillmoor', 'quillmoor-scan', 'quillmoor-serve')) {
        $path = Get-ProgramPath $name
        if (-not $path) {
            $programs[$name] = 'missing'
        } else {
            $version = (Get-Item -LiteralPath $path).VersionInfo.ProductVersion
            if (-not $version) { $version = 'no version resource' }
            $programs[$name] = $version
        }
    }
    [ordered]@{
        os         = $os
        powershell = $PSVersionTable.PSVersion.ToString()
        webview2   = Get-WebView2Version
        programs   = $programs
    }
}

# ---------------------------------------------------------------- the report

function Write-Report {
    param($Facts, $Results, [string]$Path)
    $lines = @('Quillmoor first run, ' + (Get-Date -Format 'yyyy-MM-dd HH:mm:ss'), '')
    $lines += 'Windows:    ' + $Facts.os
    $lines += 'PowerShell: ' + $Facts.powershell
    $lines += 'WebView2:   ' + $Facts.webview2
    foreach ($name in $Facts.programs.Keys) {
        $lines += ('{0}: {1}' -f $name, $Facts.programs[$name])
    }
    $lines += ''
    foreach ($result in $Results) {
        $lines += ('[{0}] {1} ({2} s)' -f $result.status.ToUpper(), $result.name, $result.seconds)
        foreach ($line in ($result.text -split "`n")) {
            if ($line) { $lines += ('    ' + $line) }
        }
    }
    $json = [System.IO.Path]::ChangeExtension($Path, '.json')
    $document = [ordered]@{ machine = $Facts; checks = @($Results) }
    # UTF-8 without a byte order mark, the same from every PowerShell.
    $encoding = New-Object System.Text.UTF8Encoding($false)
    [System.IO.File]::WriteAllText($Path, (($lines -join "`r`n") + "`r`n"), $encoding)
    [System.IO.File]::WriteAllText($json, (ConvertTo-Json $document -Depth 6), $encoding)
    @($Path, $json)
}

# ------------------------------------------------------------- scratch files

function New-ScratchFolder([string]$Under) {
    if (-not $Under) { $Under = [System.IO.Path]::GetTempPath() }
    $path = Join-Path $Under ('quillmoor-first-run-' + [guid]::NewGuid().ToString('N').Substring(0, 12))
    [void][System.IO.Directory]::CreateDirectory($path)
    $path
}

# The Windows PowerShell's .NET may refuse paths past 260 characters (and
# the extended form that lifts the limit), so on Windows the scratch files
# are made by the system's own calls, in the extended form.
$script:LongPathCode = @'
using System;
using System.IO;
using System.Runtime.InteropServices;
using Microsoft.Win32.SafeHandles;
public static class QuillmoorLongPath {
    [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
    static extern bool CreateDirectoryW(string path, IntPtr security);
    [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
    static extern SafeFileHandle CreateFileW(string path, uint access, uint share, IntPtr security,
        uint disposition, uint flags, IntPtr template);
    public static void CreateFolder(string path) {
        if (!CreateDirectoryW(path, IntPtr.Zero) && Marshal.GetLastWin32Error() != 183) {
            throw new IOException("cannot create " + path + " (error " + Marshal.GetLastWin32Error() + ")");
        }
    }
    public static void WriteZeros(string path, int size) {
        // GENERIC_WRITE, no sharing, CREATE_NEW, FILE_ATTRIBUTE_NORMAL
        SafeFileHandle handle = CreateFileW(path, 0x40000000, 0, IntPtr.Zero, 1, 0x80, IntPtr.Zero);
        if (handle.IsInvalid) {
            throw new IOException("cannot create " + path + " (error " + Marshal.GetLastWin32Error() + ")");
        }
        using (FileStream stream = new FileStream(handle, FileAccess.Write)) {
            stream.Write(new byte[size], 0, size);
        }
    }
}
'@

function Test-WindowsPaths { [System.IO.Path]::DirectorySeparatorChar -eq '\' }

function Get-LongForm([string]$Path) {
    if ($Path.StartsWith('\\?\')) { return $Path }
    if ($Path.StartsWith('\\')) { return '\\?\UNC\' + $Path.Substring(2) }
    '\\?\' + $Path
}

function Use-LongPathCode {
    if (-not ('QuillmoorLongPath' -as [type])) { Add-Type -TypeDefinition $script:LongPathCode }
}

# Every folder from `Root` down to `Path`, made one level at a time.
function New-DeepFolder([string]$Root, [string]$Path) {
    if (-not (Test-WindowsPaths)) {
        [void][System.IO.Directory]::CreateDirectory($Path)
        return
    }
    Use-LongPathCode
    $current = $Root
    foreach ($name in $Path.Substring($Root.Length).Split([char]'\')) {
        if (-not $name) { continue }
        $current = $current + '\' + $name
        [QuillmoorLongPath]::CreateFolder((Get-LongForm $current))
    }
}

function Write-SizedFile([string]$Path, [int]$Size) {
    if (-not (Test-WindowsPaths)) {
        [System.IO.File]::WriteAllBytes($Path, (New-Object byte[] $Size))
        return
    }
    Use-LongPathCode
    [QuillmoorLongPath]::WriteZeros((Get-LongForm $Path), $Size)
}

function Remove-Scratch([string]$Path) {
    if (-not $Path -or -not (Test-Path -LiteralPath $Path)) { return }
    # Only the folders this script made, never a user's own.
    if (Test-WindowsPaths) {
        & cmd.exe /d /c rd /s /q ('"' + (Get-LongForm $Path) + '"') 2>$null
    } else {
        [System.IO.Directory]::Delete($Path, $true)
    }
}

# A tree whose totals are known: a name outside ASCII (built from code
# points, the file itself staying ASCII) and a file whose path is longer
# than 260 characters.
function New-KnownTree([string]$Root) {
    $accented = ([string][char]0x00E9) + 't' + ([string][char]0x00E9)
    $deep = $Root
    for ($i = 0; $i -lt 6; $i++) { $deep = Join-Path $deep ('d' + $i + ('x' * 48)) }
    New-DeepFolder $Root $deep
    [void][System.IO.Directory]::CreateDirectory((Join-Path $Root $accented))
    Write-SizedFile (Join-Path $Root 'plain.bin') 1000
    Write-SizedFile (Join-Path (Join-Path $Root $accented) ($accented + '.bin')) 2345
    $long = Join-Path $deep 'far.bin'
    Write-SizedFile $long 4096
    [ordered]@{ files = 3; bytes = 7441; longest = $long.Length }
}

# ------------------------------------------------------------ the programs

# `quillmoor-scan FOLDER` ends with lines "files N", "bytes N", ...
function Get-ScanTotals([string]$Program, [string]$Folder) {
    $output = & $Program $Folder 2>$null
    if ($LASTEXITCODE -ne 0) { throw "quillmoor-scan ended with status $LASTEXITCODE" }
    $totals = @{}
    foreach ($line in @($output)) {
        $parts = ([string]$line).Split(' ')
        if ($parts.Count -eq 2 -and $parts[1] -match '^[0-9]+$') { $totals[$parts[0]] = [long]$parts[1] }
    }
    $totals
}

# The browser host on a port of its own. Its first line is "Open ADDRESS",
# the run's key in the address's fragment.
function Start-Serve([string]$Program) {
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = $Program
    # No port given: the host takes any free one.
    $info.Arguments = '--no-open'
    $info.UseShellExecute = $false
    $info.RedirectStandardOutput = $true
    $info.CreateNoWindow = $true
    $process = [System.Diagnostics.Process]::Start($info)
    $line = $process.StandardOutput.ReadLineAsync()
    if (-not $line.Wait($script:WaitSeconds * 1000) -or $null -eq $line.Result) {
        Stop-Serve @{ Process = $process }
        throw 'quillmoor-serve printed no address'
    }
    $found = [regex]::Match($line.Result, '^Open (http://[^/]+)/#token=([^&]+)')
    if (-not $found.Success) {
        Stop-Serve @{ Process = $process }
        throw ('quillmoor-serve printed no address: ' + $line.Result)
    }
    @{ Process = $process; Origin = $found.Groups[1].Value; Token = $found.Groups[2].Value }
}

function Stop-Serve($Serve) {
    if (-not $Serve.Process.HasExited) {
        $Serve.Process.Kill()
        [void]$Serve.Process.WaitForExit(10000)
    }
    $Serve.Process.Dispose()
}

# One command as the page sends it: POST /bridge, the key in a header, the
# page's origin. Answers @{ ok = VALUE } or @{ err = TEXT }.
function Invoke-Bridge($Serve, [string]$Command, $Arguments) {
    $body = ConvertTo-Json -Depth 6 -Compress ([ordered]@{ kind = 'invoke'; command = $Command; args = $Arguments })
    $bytes = [System.Text.Encoding]::UTF8.GetBytes($body)
    $request = [System.Net.HttpWebRequest]::Create($Serve.Origin + '/bridge')
    $request.Method = 'POST'
    $request.Proxy = $null
    # The Windows PowerShell's .NET would otherwise hold the body back for a
    # "100 Continue" the host never sends.
    $request.ServicePoint.Expect100Continue = $false
    $request.ContentType = 'application/json'
    $request.Headers.Add($script:TokenHeader, $Serve.Token)
    $request.Headers.Add('Origin', $Serve.Origin)
    $request.Timeout = $script:WaitSeconds * 1000
    $stream = $request.GetRequestStream()
    $stream.Write($bytes, 0, $bytes.Length)
    $stream.Close()
    try {
        $response = $request.GetResponse()
    } catch [System.Net.WebException] {
        $response = $_.Exception.Response
        if ($null -eq $response) { throw }
    }
    $reader = New-Object System.IO.StreamReader($response.GetResponseStream(), [System.Text.Encoding]::UTF8)
    $text = $reader.ReadToEnd()
    $reader.Close()
    $status = [int]$response.StatusCode
    $response.Close()
    if ($status -ne 200) { throw "bridge answered $status for ${Command}: $text" }
    $answer = ConvertFrom-Json $text
    if ($null -ne $answer.PSObject.Properties['err']) { return @{ err = [string]$answer.err } }
    @{ ok = $answer.ok }
}

# Scans `Folder` through the host and waits until its result is held.
function Invoke-ServeScan($Serve, [string]$Folder) {
    $answer = Invoke-Bridge $Serve 'start_scan' @{ path = $Folder }
    if ($answer.ContainsKey('err')) { throw ('start_scan: ' + $answer.err) }
    $until = (Get-Date).AddSeconds($script:WaitSeconds)
    while ((Get-Date) -lt $until) {
        $view = Invoke-Bridge $Serve 'get_view' @{ path = $Folder; depth = 1 }
        if ($view.ContainsKey('ok')) { return $view.ok }
        if (-not $view.err.StartsWith('NOT_SCANNED')) { throw ('get_view: ' + $view.err) }
        Start-Sleep -Milliseconds 200
    }
    throw "the scan of $Folder did not end within $script:WaitSeconds s"
}

# A scratch file in `Folder` recycled through the host: the host's answer
# (the error code alone on a refusal) and whether the file is still there.
function Invoke-ServeRecycle([string]$Program, [string]$Folder) {
    $file = Join-Path $Folder ('recycle-me-' + [guid]::NewGuid().ToString('N').Substring(0, 8) + '.txt')
    [System.IO.File]::WriteAllText($file, 'Quillmoor first run: this file may be restored.')
    $serve = Start-Serve $Program
    try {
        [void](Invoke-ServeScan $serve $Folder)
        $answer = Invoke-Bridge $serve 'recycle' @{ path = $file }
    } finally {
        Stop-Serve $serve
    }
    $code = 'ok'
    if ($answer.ContainsKey('err')) { $code = ($answer.err -split ':')[0] }
    [ordered]@{ file = $file; answer = $code; still_there = (Test-Path -LiteralPath $file) }
}

# ------------------------------------------------------------ Windows only

function Read-YesNo([string]$Question) {
    while ($true) {
        $reply = Read-Host "$Question [y/n]"
        if ($reply -match '^[yY]') { return $true }
        if ($reply -match '^[nN]') { return $false }
    }
}

# Starts the window with an event it sets once its page is loaded.
function Start-ReadyWindow([string]$Verb) {
    # The program takes only names of its own pattern: the waiter's process id
    # and lowercase hex.
    $name = 'Local\Quillmoor-ready-' + $PID + '-' + [guid]::NewGuid().ToString('N').ToLowerInvariant()
    $ready = New-Object System.Threading.EventWaitHandle($false, [System.Threading.EventResetMode]::ManualReset, $name)
    $arguments = @{ FilePath = (Get-ProgramPath 'quillmoor'); ArgumentList = "--ready-event=$name"; PassThru = $true }
    if ($Verb) { $arguments['Verb'] = $Verb }
    try {
        $process = Start-Process @arguments
    } catch {
        $ready.Dispose()
        throw
    }
    $loaded = $ready.WaitOne($script:WaitSeconds * 1000)
    $ready.Dispose()
    @{ Process = $process; Loaded = $loaded }
}

function Close-Window($Process) {
    if ($null -eq $Process -or $Process.HasExited) { return 'closed' }
    [void]$Process.CloseMainWindow()
    if ($Process.WaitForExit(15000)) { return 'closed' }
    'still open: please close it yourself'
}

function Test-WindowCheck {
    if ($NoWindows) { return New-Skip 'not on Windows' }
    if (-not (Get-ProgramPath 'quillmoor')) { throw "no quillmoor.exe in $ProgramDir" }
    $window = Start-ReadyWindow ''
    if (-not $window.Loaded) {
        [void](Close-Window $window.Process)
        throw "the window did not load its page within $script:WaitSeconds s"
    }
    'the page loaded'
    if (-not $NonInteractive) {
        $seen = Read-YesNo 'Do you see your drives in the Quillmoor window?'
        if (-not $seen) {
            [void](Close-Window $window.Process)
            throw 'the person at the machine saw no drives'
        }
        'the person at the machine saw the drives'
    }
    'window ' + (Close-Window $window.Process)
}

function Test-ElevatedCheck {
    if ($NoWindows) { return New-Skip 'not on Windows' }
    if (-not (Get-ProgramPath 'quillmoor')) { throw "no quillmoor.exe in $ProgramDir" }
    try {
        $window = Start-ReadyWindow 'RunAs'
    } catch {
        return New-Skip ('the elevated copy was refused: ' + $_.Exception.Message)
    }
    if (-not $window.Loaded) { throw "the elevated window did not load its page within $script:WaitSeconds s" }
    'the elevated window loaded its page'
    # An ordinary process cannot close an elevated one's window.
    'window ' + (Close-Window $window.Process)
}

# The file recycled through the host, found in the bin and put back.
function Restore-FromBin([string]$File) {
    $shell = New-Object -ComObject Shell.Application
    $bin = $shell.Namespace(10)
    $leaf = [System.IO.Path]::GetFileName($File)
    # The bin shows a name without its extension when Explorer hides them;
    # the name holds a random part, so it is this run's file either way.
    $stem = [System.IO.Path]::GetFileNameWithoutExtension($File)
    foreach ($item in @($bin.Items())) {
        if ($item.Name -eq $leaf -or $item.Name -eq $stem) {
            $item.InvokeVerb('undelete')
            for ($i = 0; $i -lt 50 -and -not (Test-Path -LiteralPath $File); $i++) { Start-Sleep -Milliseconds 200 }
            return (Test-Path -LiteralPath $File)
        }
    }
    $false
}

function Test-RecycleCheck([string]$Folder) {
    $serve = Get-ProgramPath 'quillmoor-serve'
    if (-not $serve) { throw "no quillmoor-serve in $ProgramDir" }
    # The scratch folder stays until the file is back from the bin: the
    # restore puts it where it was.
    $scratch = New-ScratchFolder $Folder
    try {
        $result = Invoke-ServeRecycle $serve $scratch
        'recycle answered ' + $result.answer
        if ($result.answer -ne 'ok') { throw ('the file was not recycled: ' + $result.answer) }
        if ($result.still_there) { throw 'the recycle answered ok but the file is still there' }
        if ($NoWindows) { return '(restoring from the Recycle Bin is only checked on Windows)' }
        if (-not (Restore-FromBin $result.file)) { throw 'the file was not found in the Recycle Bin, or not restored' }
        'restored from the Recycle Bin'
    } finally {
        Remove-Scratch $scratch
    }
}

function Invoke-RecycleThroughServe([string]$Serve, [string]$Folder) {
    $scratch = New-ScratchFolder $Folder
    try {
        Invoke-ServeRecycle $Serve $scratch
    } finally {
        Remove-Scratch $scratch
    }
}

# A folder on a drive with no Recycle Bin: a removable drive, else the
# administrative share of this machine's own drive.
function Find-NoBinFolder {
    try {
        $removable = @(Get-CimInstance Win32_LogicalDisk -Filter 'DriveType=2' -ErrorAction Stop |
            Where-Object { $_.Size -gt 0 })
    } catch {
        $removable = @()
    }
    if ($removable.Count -gt 0) { return ($removable[0].DeviceID + '\') }
    $temp = [System.IO.Path]::GetTempPath()
    if ($temp -match '^([A-Za-z]):\\(.*)$') {
        $share = '\\localhost\' + $Matches[1] + '$\' + $Matches[2]
        if (Test-Path -LiteralPath $share) { return $share }
    }
    $null
}

function Test-NoBinCheck {
    if ($NoWindows) { return New-Skip 'not on Windows' }
    $serve = Get-ProgramPath 'quillmoor-serve'
    if (-not $serve) { throw "no quillmoor-serve in $ProgramDir" }
    $folder = Find-NoBinFolder
    if (-not $folder) { return New-Skip 'no removable drive, and \\localhost\C$ cannot be reached' }
    "on $folder"
    $result = Invoke-RecycleThroughServe $serve $folder
    'recycle answered ' + $result.answer
    if ($result.answer -ne 'RECYCLE_UNAVAILABLE') { throw 'expected RECYCLE_UNAVAILABLE' }
    if (-not $result.still_there) { throw 'the file is gone' }
    'the file stayed'
}

function Test-ScannerCheck {
    $scan = Get-ProgramPath 'quillmoor-scan'
    if (-not $scan) { throw "no quillmoor-scan in $ProgramDir" }
    $root = New-ScratchFolder ''
    try {
        $known = New-KnownTree $root
        $totals = Get-ScanTotals $scan $root
        foreach ($key in @('files', 'bytes')) {
            if (-not $totals.ContainsKey($key)) { throw "quillmoor-scan printed no $key" }
            if ($totals[$key] -ne $known[$key]) { throw ('{0}: {1}, expected {2}' -f $key, $totals[$key], $known[$key]) }
        }
        'files {0}, bytes {1}, longest path {2} characters' -f $totals['files'], $totals['bytes'], $known.longest
    } finally {
        Remove-Scratch $root
    }
}

# --------------------------------------------------------------------- main

function Invoke-FirstRun {
    if (-not $ReportPath) {
        $desktop = [System.Environment]::GetFolderPath('Desktop')
        if (-not $desktop) { $desktop = [System.IO.Path]::GetTempPath() }
        $script:ReportPath = Join-Path $desktop 'quillmoor-first-run.txt'
    }
    $facts = Get-MachineFacts
    $results = @()
    $results += Invoke-Check 'scanner: known sizes, a non-ASCII name, a long path' { Test-ScannerCheck }
    $results += Invoke-Check 'window: opens and loads its page' { Test-WindowCheck }
    $results += Invoke-Check 'Recycle Bin: a file recycled and restored' { Test-RecycleCheck '' }
    $results += Invoke-Check 'elevated copy: opens and loads its page' { Test-ElevatedCheck }
    $results += Invoke-Check 'drive without a bin: the file stays' { Test-NoBinCheck }
    foreach ($result in $results) { Write-Host ('[{0}] {1}' -f $result.status.ToUpper(), $result.name) }
    $written = Write-Report $facts $results $ReportPath
    Write-Host ''
    Write-Host 'Please send these two files back:'
    foreach ($path in $written) { Write-Host ('  ' + $path) }
    if (@($results | Where-Object { $_.status -eq 'fail' }).Count -gt 0) { return 1 }
    0
}

if ($MyInvocation.InvocationName -ne '.') {
    exit (Invoke-FirstRun)
}
