<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>linkset</name>
    <message>
        <source>Бит четности отсутствует.</source>
        <translation>No parity bit.</translation>
    </message>
    <message>
        <source>Дополнение до нечетности.</source>
        <translation>Odd parity.</translation>
    </message>
    <message>
        <source>Дополнение до четности.</source>
        <translation>Even parity.</translation>
    </message>
    <message>
        <source>Бит четности всегда установлен.</source>
        <translation>Parity bit always set.</translation>
    </message>
    <message>
        <source>Бит четности всегда сброшен.</source>
        <translation>Parity bit always clear.</translation>
    </message>
    <message>
        <source>RS-485 Скорость</source>
        <translation>RS-485 Baud rate</translation>
    </message>
    <message>
        <source>RS-485 Бит данных</source>
        <translation>RS-485 Data bits</translation>
    </message>
    <message>
        <source>RS-485 Паритет</source>
        <translation>RS-485 Parity</translation>
    </message>
    <message>
        <source>RS-485 Стоп бит</source>
        <translation>RS-485 Stop bits</translation>
    </message>
    <message>
        <source>RS-232 Скорость</source>
        <translation>RS-232 Baud rate</translation>
    </message>
    <message>
        <source>RS-232 Бит данных</source>
        <translation>RS-232 Data bits</translation>
    </message>
    <message>
        <source>RS-232 Паритет</source>
        <translation>RS-232 Parity</translation>
    </message>
    <message>
        <source>RS-232 Стоп бит</source>
        <translation>RS-232 Stop bits</translation>
    </message>
    <message>
        <source>нужна команда: find или read</source>
        <translation>a command is needed: find or read</translation>
    </message>
    <message>
        <source>неизвестная команда %1</source>
        <translation>unknown command %1</translation>
    </message>
    <message>
        <source>лишнее слово %1</source>
        <translation>unexpected word %1</translation>
    </message>
    <message>
        <source>--baud %1: нужна скорость из списка %2</source>
        <translation>--baud %1: needs a rate from the list %2</translation>
    </message>
    <message>
        <source>команде read нужен параметр --address</source>
        <translation>read needs the --address option</translation>
    </message>
    <message>
        <source>команде read нужен параметр --baud</source>
        <translation>read needs the --baud option</translation>
    </message>
    <message>
        <source>--port: нужно имя порта</source>
        <translation>--port: needs a port name</translation>
    </message>
    <message>
        <source>Последовательных портов нет; укажите --port</source>
        <translation>No serial ports found; give --port</translation>
    </message>
    <message>
        <source>Преобразователь с адресом %1 не отвечает на скорости %2 бит/с</source>
        <translation>The converter at address %1 does not answer at %2 bit/s</translation>
    </message>
    <message>
        <source>Преобразователь ответил не на все запросы</source>
        <translation>The converter did not answer every request</translation>
    </message>
    <message>
        <source>Определение адреса</source>
        <translation>Finding the address</translation>
    </message>
    <message>
        <source>Определение скорости</source>
        <translation>Finding the baud rate</translation>
    </message>
    <message>
        <source>Автонастройка параметров</source>
        <translation>Automatic setup</translation>
    </message>
    <message>
        <source>Ни один адрес не ответил на скорости %1 бит/с</source>
        <translation>No address answered at %1 bit/s</translation>
    </message>
    <message>
        <source>Преобразователь с адресом %1 не ответил ни на одной скорости</source>
        <translation>The converter at address %1 answered at no rate</translation>
    </message>
    <message>
        <source>Преобразователь не ответил ни на одном адресе ни на одной скорости</source>
        <translation>No converter answered at any address and rate</translation>
    </message>
    <message>
        <source>Адрес преобразователя: %1</source>
        <translation>Converter address: %1</translation>
    </message>
    <message>
        <source>Скорость COM-порта: %1</source>
        <translation>COM port baud rate: %1</translation>
    </message>
    <message>
        <source>Остановлено (Ctrl-C)</source>
        <translation>Stopped (Ctrl-C)</translation>
    </message>
    <message>
        <source>Ошибка функции SetupComm</source>
        <translation>SetupComm failed</translation>
    </message>
    <message>
        <source>Ошибка функции SetCommState</source>
        <translation>SetCommState failed</translation>
    </message>
    <message>
        <source>Ошибка функции SetCommTimeouts</source>
        <translation>SetCommTimeouts failed</translation>
    </message>
    <message>
        <source>Ошибка записи в порт</source>
        <translation>Error writing to the port</translation>
    </message>
    <message>
        <source>Ошибка чтения из порта</source>
        <translation>Error reading from the port</translation>
    </message>
    <message>
        <source>Ошибка функции ClearCommError</source>
        <translation>ClearCommError failed</translation>
    </message>
    <message>
        <source>Ошибка функции GetCommModemStatus</source>
        <translation>GetCommModemStatus failed</translation>
    </message>
    <message>
        <source>Ошибка функции EscapeCommFunction</source>
        <translation>EscapeCommFunction failed</translation>
    </message>
    <message>
        <source>Ошибка функции PurgeComm</source>
        <translation>PurgeComm failed</translation>
    </message>
    <message>
        <source>COM-порт отключен</source>
        <translation>COM port disconnected</translation>
    </message>
    <message>
        <source>Попытка открыть несуществующий COM-порт</source>
        <translation>Attempt to open a COM port that does not exist</translation>
    </message>
    <message>
        <source>Порт занят другой программой</source>
        <translation>The port is in use by another program</translation>
    </message>
    <message>
        <source> Ошибочный символ - %1</source>
        <translation> Wrong character - %1</translation>
    </message>
    <message>
        <source> Ошибочный символ - %1 и ещё %2 подряд</source>
        <translation> Wrong character - %1 and %2 more in a row</translation>
    </message>
</context>
<context>
    <name>linkset::TMainForm</name>
    <message>
        <source>Ошибка обращения к системному реестру
%1</source>
        <translation>Cannot read the list of serial ports
%1</translation>
    </message>
    <message>
        <source>Настройка преобразователя RS-232 / RS-485</source>
        <translation>RS-232 / RS-485 converter setup</translation>
    </message>
    <message>
        <source>Соединить</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Разъединить</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Скорость</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>Бит данных</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>Паритет</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Стоп бит</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>Инициализация</source>
        <translation>Initialize</translation>
    </message>
    <message>
        <source>Автонастройка параметров</source>
        <translation>Automatic setup</translation>
    </message>
    <message>
        <source>Детектор подключения к COM</source>
        <translation>COM connection detector</translation>
    </message>
    <message>
        <source>Определение адреса</source>
        <translation>Find address</translation>
    </message>
    <message>
        <source>Принять</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Определение скорости </source>
        <translation>Find baud rate</translation>
    </message>
    <message>
        <source>Адрес преобразователя</source>
        <translation>Converter address</translation>
    </message>
    <message>
        <source>Новый адрес</source>
        <translation>New address</translation>
    </message>
    <message>
        <source>Отладка</source>
        <translation>Debugging</translation>
    </message>
    <message>
        <source>Посылка</source>
        <translation>Packet</translation>
    </message>
    <message>
        <source>Адрес</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Отправка данных</source>
        <translation>Send data</translation>
    </message>
    <message>
        <source>Очистка очереди сообщений</source>
        <translation>Clear messages</translation>
    </message>
    <message>
        <source>Пауза между отправленными сообщениями</source>
        <translation>Pause between sent messages</translation>
    </message>
    <message>
        <source>Ответ - Сообщения</source>
        <translation>Replies - messages</translation>
    </message>
</context>
</TS>
