<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>boardprobe</name>
    <message>
        <source>СОМ порт не открыт</source>
        <translation>COM port is not open</translation>
    </message>
    <message>
        <source>Данных нет, передача невозможна</source>
        <translation>No data, nothing to send</translation>
    </message>
    <message>
        <source>Нет ответа из порта А</source>
        <translation>No answer from port A</translation>
    </message>
    <message>
        <source>Нет ответа из порта B</source>
        <translation>No answer from port B</translation>
    </message>
    <message>
        <source>Неожиданный байт: %1</source>
        <translation>Unexpected byte: %1</translation>
    </message>
    <message>
        <source>COM порт отключен</source>
        <translation>COM port disconnected</translation>
    </message>
</context>
<context>
    <name>boardprobe::TComSetupDialog</name>
    <message>
        <source>Настройка COM порта</source>
        <translation>COM port setup</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Нечёт (Odd)</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Чёт (Even)</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Маркер (Mark)</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Пробел (Space)</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>Аппаратное (RTS/CTS)</source>
        <translation>Hardware (RTS/CTS)</translation>
    </message>
    <message>
        <source>Программное (XON/XOFF)</source>
        <translation>Software (XON/XOFF)</translation>
    </message>
    <message>
        <source>Порт:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Скорость, бит/с:</source>
        <translation>Baud rate, bit/s:</translation>
    </message>
    <message>
        <source>Биты данных:</source>
        <translation>Data bits:</translation>
    </message>
    <message>
        <source>Стоповые биты:</source>
        <translation>Stop bits:</translation>
    </message>
    <message>
        <source>Чётность:</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <source>Управление потоком:</source>
        <translation>Flow control:</translation>
    </message>
</context>
<context>
    <name>boardprobe::TForm1</name>
    <message>
        <source>Проверка монтажной платы</source>
        <translation>Assembled board test</translation>
    </message>
    <message>
        <source>Настройка COM порта</source>
        <translation>COM port setup</translation>
    </message>
    <message>
        <source>Открыть порт</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>Закрыть порт</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>Настройка порта  </source>
        <translation>Port directions  </translation>
    </message>
    <message>
        <source>Передача данных</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Прием данных</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>Записать в порт А</source>
        <translation>Write to port A</translation>
    </message>
    <message>
        <source>Принять данные из порта А</source>
        <translation>Read from port A</translation>
    </message>
    <message>
        <source>Записать в порт B</source>
        <translation>Write to port B</translation>
    </message>
    <message>
        <source>Принять данные из порта B</source>
        <translation>Read from port B</translation>
    </message>
    <message>
        <source>Журнал</source>
        <translation>Log</translation>
    </message>
</context>
</TS>
