<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>cli</name>
    <message>
        <source>неизвестный параметр %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>параметр %1 не принимает значения</source>
        <translation>option %1 takes no value</translation>
    </message>
    <message>
        <source>параметру %1 нужно значение</source>
        <translation>option %1 needs a value</translation>
    </message>
    <message>
        <source>%1 %2: нужно число от %3 до %4</source>
        <translation>%1 %2: needs a number from %3 to %4</translation>
    </message>
    <message>
        <source>  %1 %2/с</source>
        <translation>  %1 %2/s</translation>
    </message>
</context>
<context>
    <name>ui</name>
    <message>
        <source>
Нет прав на последовательный порт: добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и войдите в систему заново.</source>
        <translation>
No permission for the serial port: add the user to the dialout group (sudo usermod -aG dialout $USER) and log in again.</translation>
    </message>
</context>
</TS>
