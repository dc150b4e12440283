@echo off
rem PRTG EXE/Script Advanced sensor: the board as PRTG channels (contrib/prtg/README.md).
rem Copy into the probe's Custom Sensors\EXEXML folder; the sensor's Parameters field
rem comes through as zqmon check options, e.g. -w temp1=~:60 --ignore fan3.
set "ZQMON=C:\Program Files\ZQ_IOC\bin\zqmon.exe"
if not exist "%ZQMON%" goto missing
"%ZQMON%" check --format prtg %*
exit /b %ERRORLEVEL%
:missing
rem PRTG reads only this document: an error result, never an empty one.
echo {"prtg":{"error":1,"text":"ZQ UNKNOWN - zqmon.exe is not where the ZQ_IOC package installs it"}}
exit /b 0
