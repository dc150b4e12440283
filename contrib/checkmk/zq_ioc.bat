@echo off
rem Checkmk local check: one service per board item (contrib/checkmk/README.md).
rem Copy into %ProgramData%\checkmk\agent\local; zqmon check options may follow
rem --format checkmk below, e.g. -w temp1=~:60 --ignore fan3.
set "ZQMON=C:\Program Files\ZQ_IOC\bin\zqmon.exe"
if not exist "%ZQMON%" goto missing
"%ZQMON%" check --format checkmk
exit /b %ERRORLEVEL%
:missing
rem The agent shows only these lines: the board's service in state 3, never nothing.
echo 3 "ZQ board" - zqmon.exe is not where the ZQ_IOC package installs it
exit /b 0
