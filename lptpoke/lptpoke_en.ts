<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>lptpoke::TForm1</name>
    <message>
        <source>Прочесть</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>При последнем чтении из порта было значение %1</source>
        <translation>Last value read from the port: %1</translation>
    </message>
</context>
<context>
    <name>portio</name>
    <message>
        <source>Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; /dev/port: %4. Ядро работает в режиме lockdown (%5) и не даёт доступа к портам ввода-вывода никому, даже root.</source>
        <translation>No access to I/O port %1 (0x%2): ioperm: %3; /dev/port: %4. The kernel runs in lockdown mode (%5) and gives no one access to I/O ports, not even root.</translation>
    </message>
    <message>
        <source>Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; /dev/port: %4. Запустите программу от имени root или дайте ей право CAP_SYS_RAWIO: sudo setcap cap_sys_rawio+ep %5. Право нужно программе только при запуске: она берёт свои порты и сразу отказывается от него, прежде чем делать что-либо ещё.</source>
        <translation>No access to I/O port %1 (0x%2): ioperm: %3; /dev/port: %4. Run the program as root or give it the CAP_SYS_RAWIO capability: sudo setcap cap_sys_rawio+ep %5. The program needs it only as it starts: it takes its ports and gives the capability up at once, before it does anything else.</translation>
    </message>
    <message>
        <source>Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; /dev/port: %4; this system offers no I/O port access.</source>
        <translation>No access to I/O port %1 (0x%2): ioperm: %3; /dev/port: %4; this system offers no I/O port access.</translation>
    </message>
    <message>
        <source>Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; /dev/port: %4.</source>
        <translation>No access to I/O port %1 (0x%2): ioperm: %3; /dev/port: %4.</translation>
    </message>
    <message>
        <source>BRINGUP_IOPORTS=&quot;%1&quot;: неизвестное пространство портов; ожидается пусто (порты компьютера) или sim[:порт=байт,...][,log=-|,log=файл]</source>
        <translation>BRINGUP_IOPORTS=&quot;%1&quot;: unknown port space; expected empty (the computer&apos;s ports) or sim[:port=byte,...][,log=-|,log=file]</translation>
    </message>
    <message>
        <source>Порта ввода-вывода %1 нет: порты нумеруются от 0 до 65535</source>
        <translation>There is no I/O port %1: ports are numbered from 0 to 65535</translation>
    </message>
    <message>
        <source>BRINGUP_IOPORTS=&quot;%1&quot;: у log= нет файла; ожидается пусто (порты компьютера) или sim[:порт=байт,...][,log=-|,log=файл]</source>
        <translation>BRINGUP_IOPORTS=&quot;%1&quot;: log= names no file; expected empty (the computer&apos;s ports) or sim[:port=byte,...][,log=-|,log=file]</translation>
    </message>
    <message>
        <source>BRINGUP_IOPORTS=&quot;%1&quot;: файл %2: %3; ожидается пусто (порты компьютера) или sim[:порт=байт,...][,log=-|,log=файл]</source>
        <translation>BRINGUP_IOPORTS=&quot;%1&quot;: file %2: %3; expected empty (the computer&apos;s ports) or sim[:port=byte,...][,log=-|,log=file]</translation>
    </message>
    <message>
        <source>BRINGUP_IOPORTS=&quot;%1&quot;: непонятно &quot;%2&quot; (порт 0..65535 = байт 0..255, десятичные или 0x...); ожидается пусто (порты компьютера) или sim[:порт=байт,...][,log=-|,log=файл]</source>
        <translation>BRINGUP_IOPORTS=&quot;%1&quot;: cannot read &quot;%2&quot; (port 0..65535 = byte 0..255, decimal or 0x...); expected empty (the computer&apos;s ports) or sim[:port=byte,...][,log=-|,log=file]</translation>
    </message>
</context>
</TS>
