<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>simbridge::TForm1</name>
    <message>
        <source>ВКЛ</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>ВЫКЛ</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>ПОИСК СОЕДИНЕНИЯ</source>
        <translation>SEARCHING FOR CONNECTION</translation>
    </message>
    <message>
        <source>СОЕДИНЕНИЕ УСТАНОВЛЕНО</source>
        <translation>CONNECTION ESTABLISHED</translation>
    </message>
    <message>
        <source>СОЕДИНЕНИЕ ПОТЕРЯНО</source>
        <translation>CONNECTION LOST</translation>
    </message>
    <message>
        <source>ОСТАНОВЛЕНО</source>
        <translation>STOPPED</translation>
    </message>
    <message>
        <source>НЕТ СОЕДИНЕНИЯ!</source>
        <translation>NO CONNECTION!</translation>
    </message>
    <message>
        <source>Внимание!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>Включай это приложение</source>
        <translation>Start this application</translation>
    </message>
    <message>
        <source>только при запущенном симуляторе!</source>
        <translation>only while the simulator is running!</translation>
    </message>
    <message>
        <source>Вход</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>38400 бит/с</source>
        <translation>38400 bit/s</translation>
    </message>
</context>
</TS>
